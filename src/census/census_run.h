// Census run: the whole cyclomat-census command.
#pragma once

namespace cyclomat {

// Reads the options and inputs, analyses every input in worker processes and
// writes the records in input order. Returns the exit status: 0 when every
// input was analysed, 1 when some input could not be read or an analysis
// failed, 2 for a usage error.
int runCensus(int argc, char** argv);

}  // namespace cyclomat

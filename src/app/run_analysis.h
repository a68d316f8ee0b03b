// Run sequence: one analysis of one pattern file, from the arguments to the clean-up.
#pragma once

namespace cyclomat {

// Analyses the pattern file named in argv[1], writing the period map to
// argv[2] when it is given and not empty. Prints every message and the
// report on standard output. Returns 1 on every path.
int runAnalysis(int argc, char** argv);

}  // namespace cyclomat

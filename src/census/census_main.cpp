// cyclomat-census: analyses whole folders and collections of pattern files.
#include "census/census_run.h"

int main(int argc, char** argv) { return cyclomat::runCensus(argc, argv); }

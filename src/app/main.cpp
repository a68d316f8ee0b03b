// cyclomat: analyses one oscillator pattern file; the exit status is always 0.
#include "app/run_analysis.h"

int main(int argc, char** argv) {
  cyclomat::runAnalysis(argc, argv);
  return 0;
}

// Run sequence: one analysis of one pattern, from the arguments to the clean-up.
#pragma once

namespace cyclomat {

// How the steps of a run ended.
enum RunStatus : int {
  RunAnalysed = 0,  // the report was printed (after any message about the image)
  RunNoPeriod = 1,  // "Cannot determine period" was printed
  RunRefused = 2,   // the pattern or its file was refused with a message
};

// Analyses the pattern file named in argv[1], writing the period map to
// argv[2] when it is given and not empty. Prints every message and the
// report on standard output. Returns 1 on every path.
int runAnalysis(int argc, char** argv);

// The same sequence in three pieces, for callers that read the run's state
// (the cycle, the statistics, the cell periods) before it is released:
// beginRun, then one analysePatternFile or analysePatternText, then endRun.
// An empty imageFile means no period map. Messages and the report are
// printed exactly as runAnalysis prints them.
void beginRun();
RunStatus analysePatternFile(const char* patternFile, const char* imageFile);
// The text stays the caller's; it is read only until generation 0 is decoded.
RunStatus analysePatternText(const char* text, int length, const char* imageFile);
void endRun();

}  // namespace cyclomat

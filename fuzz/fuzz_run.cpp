// Fuzz target: hands arbitrary bytes to the whole run as the pattern file and
// checks that the run prints only its own messages or a self-consistent report.
//
// Input layout: every byte but the last is the pattern file; the two low bits
// of the last byte choose the command line (see ImageChoice). An empty input
// is an empty pattern file with no image.
//
// With CYCLOMAT_FUZZ_REFERENCE=1 every pattern is also run through the plain
// per-cell engine and analysis that the tests keep as a reference, and the
// report and the period map must come out the same.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/report.h"
#include "app/run_analysis.h"
#include "engine/generation_store.h"
#include "engine/period_search.h"
#include "pattern/line_reader.h"
#include "pattern/pattern_format.h"
#include "pattern/rule_table.h"
#include "periodmap/period_map.h"
#include "reference/reference_forms.h"
#include "test_support.h"

using cyclomat::kGridMargin;
using cyclomat::kMaxGenerations;
using cyclomat::kMaxPatternSize;
using cyclomat::kNeighbourSumCount;
using cyclomat::kSurvivalOffset;

namespace {

enum ImageChoice : int {
  kNoImage = 0,           // cyclomat PATTERN
  kImage = 1,             // cyclomat PATTERN DIR/map.png
  kEmptyImageName = 2,    // cyclomat PATTERN ""
  kUnwritableImage = 3,   // cyclomat PATTERN DIR/missing/map.png
};

// Grids above this many cells are skipped: a search that fails makes 1200
// steps, and under the sanitizers their cost grows with the grid far faster
// than coverage does. The default reaches grids 2040 x 98 or 447 x 447; the
// per-cell reference forms get grids up to 160 x 40 or 80 x 80. Patterns
// above the size limit are always run, since they are refused before any grid
// exists. CYCLOMAT_FUZZ_MAX_CELLS overrides both.
constexpr long kDefaultMaxGridCells = 200000;
constexpr long kReferenceMaxGridCells = 160L * 40L;

struct Scratch {
  std::string dir;
  std::string pattern;
  std::string image;
  std::string unwritableImage;
  std::string referenceImage;
};

Scratch gScratch;
long gMaxGridCells = kDefaultMaxGridCells;
bool gCompareWithReference = false;

void removeScratch() {
  unlink(gScratch.pattern.c_str());
  unlink(gScratch.image.c_str());
  unlink(gScratch.referenceImage.c_str());
  rmdir(gScratch.dir.c_str());
}

// Runs `print` with glibc's stdout, a plain variable, pointed at a memory
// stream, and returns what it printed.
template <typename Print>
std::string captureStdout(Print print) {
  char* captured = nullptr;
  size_t capturedSize = 0;
  FILE* capture = open_memstream(&captured, &capturedSize);
  if (capture == nullptr) abort();
  FILE* devNull = stdout;
  stdout = capture;
  print();
  stdout = devNull;
  fclose(capture);
  std::string output(captured, capturedSize);
  free(captured);
  return output;
}

std::string readWholeFile(const std::string& path) {
  std::string bytes;
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
  fclose(file);
  return bytes;
}

[[noreturn]] void fail(const char* why, const std::string& output) {
  fprintf(stderr, "cyclomat fuzz: %s\n--- output ---\n%s\n--- end of output ---\n", why,
          output.c_str());
  abort();
}

void appendf(std::string* text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string* text, const char* format, ...) {
  char piece[256];
  va_list args;
  va_start(args, format);
  vsnprintf(piece, sizeof piece, format, args);
  va_end(args);
  *text += piece;
}

double percent(double numerator, int denominator) {
  return numerator * 100.0 / static_cast<double>(denominator);
}

long gcd(long a, long b) { return b == 0 ? a : gcd(b, a % b); }

// --- The report -----------------------------------------------------------

struct PeriodRow {
  int period;
  int count;
};

// Everything a report states, as read back from its text.
struct ReportFigures {
  std::vector<PeriodRow> rows;
  int period;
  int populationMin, populationMax;
  double populationAverage;
  int rotor, stator, total;
  int heatMin, heatMax;
  double heatAverage;
  double temperature;
  double rotorTemperature;  // negative for "n/a"
  int boxWidth, boxHeight;
  bool minimalRule[kNeighbourSumCount];  // entries 1 ... 17 as printed
  bool maximalRule[kNeighbourSumCount];
  bool hasMaximalRule;
};

const char kReportHeader[] =
    "Cyclomat results:\n"
    "        cells periods\n"
    "period  count  %total  %rotor\n"
    "------  -----  ------  ------\n";

// Reads "B<digits>/S<digits>" into entries 1 ... 17; false when malformed.
bool readRule(const char** cursor, bool* entries) {
  for (int i = 0; i < kNeighbourSumCount; ++i) entries[i] = false;
  const char* c = *cursor;
  if (*c++ != 'B') return false;
  int last = 0;
  for (; *c >= '0' && *c <= '8'; ++c) {
    int entry = *c - '0';
    if (entry <= last) return false;  // increasing, and birth on 0 is never shown
    entries[entry] = true;
    last = entry;
  }
  if (*c++ != '/' || *c++ != 'S') return false;
  last = kSurvivalOffset - 1;
  for (; *c >= '0' && *c <= '8'; ++c) {
    int entry = kSurvivalOffset + (*c - '0');
    if (entry <= last) return false;
    entries[entry] = true;
    last = entry;
  }
  *cursor = c;
  return true;
}

std::string ruleText(const bool* entries) {
  std::string text = "B";
  for (int i = 1; i < kNeighbourSumCount; ++i) {
    if (i == kSurvivalOffset) text += "/S";
    if (entries[i]) text += static_cast<char>('0' + i % kSurvivalOffset);
  }
  return text;
}

// Splits the report into lines and reads its figures; the exact layout is
// checked afterwards by printing the figures again.
bool readReport(const std::string& report, ReportFigures* f) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < report.size()) {
    size_t end = report.find('\n', start);
    if (end == std::string::npos) return false;  // every line of a report is ended
    lines.push_back(report.substr(start, end - start));
    start = end + 1;
  }
  size_t n = 4;  // after the header
  for (; n < lines.size() && lines[n].compare(0, 7, "period=") != 0; ++n) {
    PeriodRow row;
    if (sscanf(lines[n].c_str(), "%d %d", &row.period, &row.count) != 2) return false;
    f->rows.push_back(row);
  }
  if (lines.size() != n + 8) return false;
  const char* periodLine = lines[n].c_str();
  int maxPeriod = 0;
  if (sscanf(periodLine, "period=MIXED; LCM: %d, max: %d", &f->period, &maxPeriod) != 2 &&
      sscanf(periodLine, "period=%d", &f->period) != 1) {
    return false;
  }
  if (sscanf(lines[n + 1].c_str(), "pop: min=%d, max=%d, avg=%lf", &f->populationMin,
             &f->populationMax, &f->populationAverage) != 3 ||
      sscanf(lines[n + 2].c_str(), "active cells: rotor=%d, stator=%d, total=%d", &f->rotor,
             &f->stator, &f->total) != 3 ||
      sscanf(lines[n + 4].c_str(), "heat: min=%d, max=%d, avg=%lf", &f->heatMin, &f->heatMax,
             &f->heatAverage) != 3 ||
      sscanf(lines[n + 5].c_str(), "temperature=%lf%%", &f->temperature) != 1 ||
      sscanf(lines[n + 6].c_str(), "bounding box: %d x %d", &f->boxWidth, &f->boxHeight) != 2) {
    return false;
  }
  f->rotorTemperature = -1.0;
  const char* rotorTemperature = strstr(lines[n + 5].c_str(), "rotor-temperature=");
  if (rotorTemperature == nullptr) return false;
  if (strcmp(rotorTemperature, "rotor-temperature=n/a") != 0 &&
      sscanf(rotorTemperature, "rotor-temperature=%lf%%", &f->rotorTemperature) != 1) {
    return false;
  }
  const char* rule = lines[n + 7].c_str();
  if (strncmp(rule, "rule: ", 6) != 0) return false;
  rule += 6;
  if (!readRule(&rule, f->minimalRule)) return false;
  f->hasMaximalRule = strncmp(rule, " - ", 3) == 0;
  if (f->hasMaximalRule) {
    rule += 3;
    if (!readRule(&rule, f->maximalRule)) return false;
  }
  return *rule == '\0';
}

// The report printed again from its own figures; equal to the original only
// when the layout is right and every percentage follows from the counts.
std::string reprintReport(const ReportFigures& f) {
  std::string text = kReportHeader;
  int fullPeriodCells = 0;
  for (const PeriodRow& row : f.rows) {
    appendf(&text, "%4d  %6d  %6.2f%%", row.period, row.count, percent(row.count, f.total));
    if (row.period > 1) appendf(&text, " %6.2f%%", percent(row.count, f.rotor));
    text += "\n";
    if (row.period == f.period) fullPeriodCells = row.count;
  }
  int maxPeriod = f.rows.empty() ? 0 : f.rows[0].period;
  if (maxPeriod == f.period) {
    appendf(&text, "period=%d\n", f.period);
  } else {
    appendf(&text, "period=MIXED; LCM: %d, max: %d\n", f.period, maxPeriod);
  }
  appendf(&text, "pop: min=%d, max=%d, avg=%.2f \n", f.populationMin, f.populationMax,
          f.populationAverage);
  appendf(&text, "active cells: rotor=%d, stator=%d, total=%d\n", f.rotor, f.stator, f.total);
  appendf(&text, "volatility=%.2f%%, strict-volatility=%.2f%%\n", percent(f.rotor, f.total),
          percent(fullPeriodCells, f.total));
  appendf(&text, "heat: min=%d, max=%d, avg=%.2f\n", f.heatMin, f.heatMax, f.heatAverage);
  appendf(&text, "temperature=%.2f%%, rotor-temperature=", f.temperature);
  if (f.rotorTemperature < 0) {
    text += "n/a\n";
  } else {
    appendf(&text, "%.2f%%\n", f.rotorTemperature);
  }
  appendf(&text, "bounding box: %d x %d = %d\n", f.boxWidth, f.boxHeight,
          f.boxWidth * f.boxHeight);
  text += "rule: " + ruleText(f.minimalRule);
  if (f.hasMaximalRule) text += " - " + ruleText(f.maximalRule);
  text += "\n";
  return text;
}

// A figure printed with two decimals is at most this far from its exact value.
constexpr double kPrintedSlack = 0.0051;

// What must hold between the figures of any cycle; null when all of it does.
const char* checkFigures(const ReportFigures& f) {
  const int interiorMax = kMaxPatternSize + 2 * kGridMargin - 2;
  if (f.period < 1 || f.period > kMaxGenerations) return "period outside 1 ... 1200";
  if (f.rows.empty()) return "no period row";
  long sum = 0;
  long lcm = 1;
  int statorRow = 0;
  for (size_t k = 0; k < f.rows.size(); ++k) {
    const PeriodRow& row = f.rows[k];
    if (k > 0 && row.period >= f.rows[k - 1].period) return "period rows not in falling order";
    if (row.period < 1 || f.period % row.period != 0) return "cell period does not divide P";
    if (row.count < 1) return "period row with no cell";
    sum += row.count;
    lcm = lcm / gcd(lcm, row.period) * row.period;
    if (row.period == 1) statorRow = row.count;
  }
  // The pattern repeats exactly when every cell does, so P is the least
  // common multiple of the cell periods.
  if (lcm != f.period) return "P is not the least common multiple of the cell periods";
  if (sum != f.total) return "period rows do not add up to the active cells";
  if (f.stator != statorRow || f.rotor != f.total - f.stator) {
    return "rotor and stator disagree with the rows";
  }
  if ((f.rotor == 0) != (f.period == 1)) return "rotor cells exactly when P > 1 fails";
  if (f.boxWidth < 1 || f.boxHeight < 1 || f.boxWidth > interiorMax || f.boxHeight > interiorMax) {
    return "bounding box outside the interior";
  }
  if (static_cast<long>(f.boxWidth) * f.boxHeight < f.total) {
    return "more active cells than the bounding box holds";
  }
  // Stator cells are alive in every generation; nothing outside the active cells ever is.
  if (f.populationMin < f.stator || f.populationMax > f.total || f.populationMax < 1 ||
      f.populationMin > f.populationMax) {
    return "population range impossible";
  }
  if (f.populationAverage < f.populationMin - kPrintedSlack ||
      f.populationAverage > f.populationMax + kPrintedSlack) {
    return "population average outside its range";
  }
  // Only rotor cells change, and each changes at least twice per cycle.
  if (f.heatMin < 0 || f.heatMin > f.heatMax || f.heatMax > f.rotor) return "heat range impossible";
  if ((f.rotor > 0) != (f.heatMax > 0)) return "rotor cells but no heat, or heat without rotor cells";
  if (f.heatAverage < f.heatMin - kPrintedSlack || f.heatAverage > f.heatMax + kPrintedSlack ||
      f.heatAverage + kPrintedSlack < 2.0 * f.rotor / f.period) {
    return "heat average impossible";
  }
  // Temperatures come from the exact heat average, which is printed rounded.
  const double heatSlack = kPrintedSlack * 100.0;
  if (std::fabs(f.temperature - percent(f.heatAverage, f.total)) > kPrintedSlack + heatSlack / f.total) {
    return "temperature does not follow from heat and active cells";
  }
  if ((f.rotorTemperature < 0) != (f.rotor == 0)) return "rotor temperature n/a does not match the rotor";
  if (f.rotor > 0 &&
      std::fabs(f.rotorTemperature - percent(f.heatAverage, f.rotor)) > kPrintedSlack + heatSlack / f.rotor) {
    return "rotor temperature does not follow from heat and rotor cells";
  }
  // The minimal rule is the used part of the rule, the maximal one adds every
  // unused sum, so it is strictly larger and shown only when some sum is unused.
  if (f.hasMaximalRule) {
    bool larger = false;
    for (int i = 1; i < kNeighbourSumCount; ++i) {
      if (f.minimalRule[i] && !f.maximalRule[i]) return "minimal rule not within the maximal rule";
      if (f.maximalRule[i] && !f.minimalRule[i]) larger = true;
    }
    if (!larger) return "maximal rule equals the minimal rule";
  }
  return nullptr;
}

void checkReport(const std::string& output, size_t start) {
  std::string report = output.substr(start);
  if (report.compare(0, sizeof kReportHeader - 1, kReportHeader) != 0) fail("unknown output", output);
  ReportFigures figures = {};
  if (!readReport(report, &figures)) fail("report layout broken", output);
  if (reprintReport(figures) != report) fail("report does not follow from its own figures", output);
  const char* wrong = checkFigures(figures);
  if (wrong != nullptr) fail(wrong, output);
}

// --- One run --------------------------------------------------------------

bool fileStartsWithPng(const std::string& path) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  unsigned char head[8] = {};
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  size_t got = fread(head, 1, sizeof head, file);
  fclose(file);
  return got == sizeof head && memcmp(head, kSignature, sizeof head) == 0;
}

bool fileExists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

std::string unwritableImageMessage() { return "Can't write image file (" + gScratch.unwritableImage + ")\n"; }

void checkOutput(const std::string& output, int choice, long patternSize, bool tooLarge) {
  const bool imageWritten = fileExists(gScratch.image);
  if (patternSize == 0) {
    if (output != "Pattern is empty.\n") fail("an empty file must give \"Pattern is empty.\"", output);
  } else if (tooLarge) {
    if (output != "Pattern too large (maximum size: 2000 x 2000)\n") {
      fail("too large pattern not refused", output);
    }
  } else if (output == "Cannot determine period (maximum: 1200).\n" || output == "Pattern is empty") {
    // the two ends of a run without a cycle to report
  } else {
    size_t start = 0;
    if (choice == kUnwritableImage) {
      std::string message = unwritableImageMessage();
      if (output.compare(0, message.size(), message) != 0) fail("unwritable image not reported", output);
      start = message.size();
    }
    checkReport(output, start);
    if (choice == kImage && !fileStartsWithPng(gScratch.image)) fail("no PNG period map written", output);
    return;
  }
  if (imageWritten) fail("image written on a run without a report", output);
}

// The run sequence once more, with the reference forms of the engine and the
// analysis in place of the fast ones, on the state the test support lays out.
void compareWithReference(const std::string& text, int choice, const std::string& output) {
  using namespace cyclomat_reference;
  if (!cyclomat_test::setUpPattern(text)) fail("the reference finds the pattern too large", output);
  int period = findPeriodReference();
  cyclomat_test::allocateCycleArrays(period);
  std::string expected;
  bool report = false;
  if (period < 1) {
    expected = "Cannot determine period (maximum: 1200).\n";
  } else if (!computeCycleReference(period)) {
    fail("the reference cycle could not be allocated", output);
  } else if (!analyseCycleReference()) {
    expected = "Pattern is empty";
  } else {
    report = true;
    if (choice == kImage && !cyclomat::renderPeriodMap(gScratch.referenceImage.c_str())) {
      fail("the reference period map could not be written", output);
    }
    if (choice == kUnwritableImage) expected = unwritableImageMessage();
    expected += captureStdout([] { cyclomat::printReport(); });
  }
  cyclomat_test::tearDownRun();
  if (output != expected) fail(("the reference forms print instead:\n" + expected).c_str(), output);
  if (report && choice == kImage && readWholeFile(gScratch.image) != readWholeFile(gScratch.referenceImage)) {
    fail("the period map differs from the reference forms' one", output);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  // The report goes nowhere unless a run catches it; see LLVMFuzzerTestOneInput.
  if (freopen("/dev/null", "w", stdout) == nullptr) abort();
  const char* base = getenv("CYCLOMAT_FUZZ_SCRATCH");
  std::string dirTemplate = std::string(base != nullptr ? base : "/dev/shm") + "/cyclomat-fuzz-XXXXXX";
  std::vector<char> name(dirTemplate.begin(), dirTemplate.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    fprintf(stderr, "cyclomat fuzz: cannot make a scratch directory from %s\n", dirTemplate.c_str());
    abort();
  }
  gScratch.dir = name.data();
  gScratch.pattern = gScratch.dir + "/pattern";
  gScratch.image = gScratch.dir + "/map.png";
  gScratch.unwritableImage = gScratch.dir + "/missing/map.png";
  gScratch.referenceImage = gScratch.dir + "/reference.png";
  atexit(removeScratch);
  const char* reference = getenv("CYCLOMAT_FUZZ_REFERENCE");
  gCompareWithReference = reference != nullptr && strcmp(reference, "1") == 0;
  if (gCompareWithReference) gMaxGridCells = kReferenceMaxGridCells;
  const char* maxCells = getenv("CYCLOMAT_FUZZ_MAX_CELLS");
  if (maxCells != nullptr) gMaxGridCells = atol(maxCells);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* pattern = reinterpret_cast<const char*>(data);
  long patternSize = size > 0 ? static_cast<long>(size) - 1 : 0;
  int choice = size > 0 ? data[size - 1] & 3 : kNoImage;

  // The run's own measurement, made here first to leave out grids too slow to
  // search; patterns above the size limit are cheap and stay in.
  int width = 0;
  int height = 0;
  int format = cyclomat::Picture;
  cyclomat::resetLineReader();
  cyclomat::measurePattern(pattern, static_cast<int>(patternSize), &width, &height, &format);
  const bool tooLarge = width > kMaxPatternSize || height > kMaxPatternSize;
  if (!tooLarge && static_cast<long>(width + 2 * kGridMargin) *
                           (height + 2 * kGridMargin) > gMaxGridCells) {
    return -1;  // not worth keeping in the corpus either
  }

  FILE* file = fopen(gScratch.pattern.c_str(), "wb");
  if (file == nullptr || fwrite(pattern, 1, static_cast<size_t>(patternSize), file) !=
                             static_cast<size_t>(patternSize) || fclose(file) != 0) {
    fprintf(stderr, "cyclomat fuzz: cannot write %s\n", gScratch.pattern.c_str());
    abort();
  }
  unlink(gScratch.image.c_str());

  std::string emptyName;
  std::vector<char*> argv = {const_cast<char*>("cyclomat"), const_cast<char*>(gScratch.pattern.c_str())};
  if (choice == kImage) argv.push_back(const_cast<char*>(gScratch.image.c_str()));
  if (choice == kEmptyImageName) argv.push_back(&emptyName[0]);
  if (choice == kUnwritableImage) argv.push_back(const_cast<char*>(gScratch.unwritableImage.c_str()));
  argv.push_back(nullptr);

  // A fresh process starts with the line reader at no text; a run in this one
  // would otherwise resume where the last run stopped whenever its buffer
  // comes back at the same address.
  cyclomat::resetLineReader();
  std::string output = captureStdout([&argv] {
    cyclomat::runAnalysis(static_cast<int>(argv.size()) - 1, argv.data());
  });

  checkOutput(output, choice, patternSize, tooLarge);
  for (int g = 0; g < kMaxGenerations; ++g) {
    if (cyclomat::gStore.planes[g] != nullptr) fail("a generation plane survived the run", output);
  }
  if (gCompareWithReference && patternSize > 0 && !tooLarge) {
    compareWithReference(std::string(pattern, static_cast<size_t>(patternSize)), choice, output);
  }
  return 0;
}

// Census analysis: the run sequence with standard output caught in memory,
// then the figures of the run's state written into the record's fields.
#include "census/census_analysis.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "analysis/cell_periods.h"
#include "analysis/cycle_stats.h"
#include "app/report.h"
#include "app/run_analysis.h"
#include "census/census_identity.h"
#include "census/census_maps.h"
#include "census/census_rule.h"
#include "identify/identity_warning.h"
#include "identify/oscillator_mod.h"
#include "identify/pattern_notes.h"
#include "engine/generation_store.h"
#include "engine/period_search.h"
#include "pattern/pattern_file.h"
#include "pattern/pattern_format.h"
#include "pattern/placed_blocks.h"
#include "periodmap/period_map.h"
#include "plane/collection_file.h"
#include "plane/object_text.h"

namespace cyclomat {

namespace {

using nlohmann::ordered_json;

ordered_json emptyFields(const std::string& file) {
  ordered_json fields = ordered_json::object();
  for (int i = 0; i < kRecordFieldCount; ++i) fields[kRecordFields[i]] = nullptr;
  fields["file"] = file;
  fields["object"] = 0;
  return fields;
}

std::string withoutLineEnd(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

double ratio(double numerator, int denominator) { return numerator / static_cast<double>(denominator); }

// The pattern as read: its rectangle and its generation-0 population.
void setPatternFields(ordered_json& fields) {
  int cells = 0;
  for (int i = 0; i < gGrid.cellCount; ++i) cells += cellAlive(0, i);
  fields["x"] = 0;
  fields["y"] = 0;
  fields["width"] = gGrid.width - 2 * kGridMargin;
  fields["height"] = gGrid.height - 2 * kGridMargin;
  fields["cells"] = cells;
}

// The rule as read: the census's reading, or cyclomat's where the census
// has none.
void setRuleField(ordered_json& fields, const RuleReading& reading) {
  char rule[kRuleTextSize];
  formatRuleTable(rule);
  fields["rule"] = reading.rule.empty() ? std::string(rule) : reading.rule;
}

std::string readerRule() {
  char rule[kRuleTextSize];
  formatRuleTable(rule);
  return rule;
}

// Under a rule of classes or a MAP rule, the report's last line, the rule
// range, is the census's.
void setReportRange(std::string* report, const ordered_json& fields) {
  const size_t line = report->rfind("rule: ");
  if (line == std::string::npos) return;
  const std::string low = fields["rule_min"].get<std::string>();
  const std::string high = fields["rule_max"].get<std::string>();
  report->replace(line, std::string::npos, "rule: " + low + (low == high ? "" : " - " + high) + "\n");
}

// Every figure of the report, unrounded.
void setCycleFields(ordered_json& fields, const RuleReading& reading) {
  const CycleStats& stats = gCycleStats;
  const int period = gPeriod;
  const int stator = gPeriodHistogram[1];
  fields["period"] = period;
  fields["mixed"] = stats.maxCellPeriod != period;
  fields["max_cell_period"] = stats.maxCellPeriod;
  ordered_json periods = ordered_json::array();
  for (int p = period; p >= 1; --p) {
    if (gPeriodHistogram[p] != 0) periods.push_back({{"period", p}, {"count", gPeriodHistogram[p]}});
  }
  fields["cell_periods"] = periods;
  fields["population_min"] = stats.populationMin;
  fields["population_max"] = stats.populationMax;
  fields["population_avg"] = stats.populationAverage;
  fields["rotor"] = stats.rotorCells;
  fields["stator"] = stator;
  fields["active"] = stats.activeCells;
  fields["volatility"] = ratio(stats.rotorCells, stats.activeCells);
  fields["strict_volatility"] = ratio(gPeriodHistogram[period], stats.activeCells);
  fields["heat_min"] = stats.heatMin;
  fields["heat_max"] = stats.heatMax;
  fields["heat_avg"] = stats.heatAverage;
  fields["temperature"] = ratio(stats.heatAverage, stats.activeCells);
  if (stats.rotorCells > 0) fields["rotor_temperature"] = ratio(stats.heatAverage, stats.rotorCells);
  int boxWidth = stats.maxColumn - stats.minColumn + 1;
  int boxHeight = stats.maxRow - stats.minRow + 1;
  fields["box_width"] = boxWidth;
  fields["box_height"] = boxHeight;
  fields["box_area"] = boxWidth * boxHeight;
  char low[kRuleTextSize];
  char high[kRuleTextSize];
  formatRuleRange(low, high);
  fields["rule_min"] = low;
  fields["rule_max"] = high;
  ModResult mod = computeMod();
  fields["mod"] = mod.mod;
  fields["mod_transform"] = modTransformName(mod.transform);
  setRuleRangeFields(fields, gridCycleConfigurations(period), reading);
}

// What the page shows of a record that was read: its generation 0 as RLE and,
// for a cycle, the map at one pixel per cell and where its region lies.
void setPagePictures(CensusRecord* record, bool cycle) {
  const int width = gGrid.width - 2 * kGridMargin;
  const int height = gGrid.height - 2 * kGridMargin;
  std::vector<CellPosition> cells;
  for (int y = 0; y < height; ++y) {
    const int row = (y + kGridMargin) * gGrid.width + kGridMargin;
    for (int x = 0; x < width; ++x) {
      if (cellAlive(0, row + x)) cells.push_back({x, y});
    }
  }
  record->rle = objectPatternText(cells, 0, 0, width, height, record->fields["rule"].get<std::string>());
  if (!cycle) return;
  MapRegion region;
  encodeCellPeriodMap(&record->mapPng, &region);
  record->mapLeft = region.firstColumn - kGridMargin;
  record->mapTop = region.firstRow - kGridMargin;
}

// `notes` and `reading` may be filled by `run`: they are read once it is over.
CensusRecord analyse(const std::function<RunStatus()>& run, const AnalysisRequest& request,
                     const PatternNotes& notes, const RuleReading& reading) {
  CensusRecord record;
  record.fields = emptyFields(request.file);
  beginRun();
  // The run's buffers and threads go however the analysis ends.
  struct EndRun {
    ~EndRun() {
      clearRuleMap();
      endRun();
    }
  } endAtLast;
  RunStatus status = RunRefused;
  record.report = captureOutput([&] { status = run(); });
  // The map goes into the maps folder as an entry of its own; the line of a
  // failed write comes before the report, where cyclomat prints it.
  std::vector<uint8_t> map;
  if (status == RunAnalysed && !request.imageFile.empty()) {
    if (!encodePeriodMap(&map)) {
      record.mapError = "the picture could not be made (out of memory)";
    } else if (!writeMapEntry(request.imageFile, map)) {
      record.mapError = strerror(errno);
    }
    if (!record.mapError.empty()) {
      record.report = "Can't write image file (" + request.imageFile + ")\n" + record.report;
    }
  }
  if (status == RunRefused) {
    record.fields["status"] = "error";
    record.fields["message"] = withoutLineEnd(record.report);
    // What the reader could not read may be why the run was refused.
    const std::string warning = identityWarning(notes, reading, readerRule(), GridOutcome{0}, nullptr, 0);
    if (!warning.empty()) record.fields["warning"] = warning;
  } else {
    setPatternFields(record.fields);
    setRuleField(record.fields, reading);
    if (status == RunNoPeriod) {
      record.fields["status"] = "no_period";
      record.fields["message"] = withoutLineEnd(record.report);
    } else {
      record.fields["status"] = "ok";
      setCycleFields(record.fields, reading);
      if (gRuleMapActive) setReportRange(&record.report, record.fields);
    }
    if (request.wantPictures) setPagePictures(&record, status != RunNoPeriod);
    setIdentityFields(record.fields, status == RunAnalysed, notes, reading, request.generations);
  }
  return record;
}

// cyclomat's run of the text, but that the blocks which "#P" lines place
// are laid in their places, as a run of a text that holds the cells so laid.
// Such a file's blank lines part its blocks rather than end it.
RunStatus runAsPlaced(const char* text, int length, const RuleReading& reading, PatternNotes* notes) {
  if (!placesBlocks(text, length, BlankLineSkipped)) {
    RunStatus status = analyseTextAsRead(text, length, reading);
    notes->carriedCountLine = carriedCountLine();
    return status;
  }
  notes->placedBlocks = true;
  std::vector<CellPosition> cells;
  if (readCollectionText(text, length, BlankLineSkipped, &cells) == 0) return RunRefused;
  // The cells come in reading order: the rows are those of the first and last.
  int left = cells.empty() ? 0 : cells.front().x;
  int right = left;
  for (const CellPosition& cell : cells) {
    left = std::min(left, cell.x);
    right = std::max(right, cell.x);
  }
  const int top = cells.empty() ? 0 : cells.front().y;
  const int width = cells.empty() ? 0 : right - left + 1;
  const int height = cells.empty() ? 0 : cells.back().y - top + 1;
  char rule[kRuleTextSize];
  formatRuleTable(rule);
  std::string placed = objectPatternText(cells, left, top, width, height, reading.rule.empty() ? rule : reading.rule);
  return analyseTextAsRead(placed.data(), static_cast<int>(placed.size()), reading);
}

}  // namespace

std::string captureOutput(const std::function<void()>& run) {
  // The run writes through stdout only, so that pointing stdout at a memory
  // stream (glibc lets a program assign it) catches every byte without a
  // file or a system call.
  fflush(stdout);
  char* bytes = nullptr;
  size_t size = 0;
  FILE* capture = open_memstream(&bytes, &size);
  if (capture == nullptr) {
    run();
    return "";
  }
  // Put back however `run` ends: a stream left pointing at this frame's
  // `bytes` and `size` would write into the next frame on the stack.
  struct Restore {
    FILE* saved;
    FILE* capture;
    char** bytes;
    ~Restore() {
      stdout = saved;
      fclose(capture);
      free(*bytes);
    }
  } restore{stdout, capture, &bytes};
  stdout = capture;
  run();
  fflush(capture);
  return std::string(bytes, size);
}

namespace {

// The run of a file's text: `load` gives it (or null, after printing why the
// file could not be read), and `done` is called once it has been read.
CensusRecord analyseFileWith(const std::function<const char*(int*)>& load, const std::function<void()>& done,
                             const AnalysisRequest& request) {
  PatternNotes notes;
  RuleReading reading;
  // The notes come from the same text as the run; the loader prints the
  // messages that cyclomat prints.
  CensusRecord record = analyse(
      [&] {
        int length = 0;
        const char* text = load(&length);
        if (text == nullptr) return RunRefused;
        notes = readPatternNotes(text, length, true);
        reading = readingOfNotes(notes);
        RunStatus status = runAsPlaced(text, length, reading, &notes);
        done();
        return status;
      },
      request, notes, reading);
  if (notes.hasName) record.fields["name"] = notes.name;
  if (notes.hasAuthor) record.fields["author"] = notes.author;
  return record;
}

}  // namespace

CensusRecord analyseFile(const std::string& path, const AnalysisRequest& request) {
  char* text = nullptr;
  return analyseFileWith(
      [&](int* length) {
        text = readPatternFile(path.c_str(), length);
        return text;
      },
      [&] { releasePatternText(text); }, request);
}

CensusRecord analyseFileText(const std::string& text, const AnalysisRequest& request) {
  return analyseFileWith(
      [&](int* length) {
        *length = static_cast<int>(text.size());
        return text.data();
      },
      [] {}, request);
}

CensusRecord analyseText(const std::string& text, const AnalysisRequest& request) {
  const RuleReading reading = readingOfNotes(request.notes);
  return analyse(
      [&] { return analyseTextAsRead(text.data(), static_cast<int>(text.size()), reading); },
      request, request.notes, reading);
}

CensusRecord errorRecord(const std::string& file, const std::string& message) {
  CensusRecord record;
  record.fields = emptyFields(file);
  record.fields["status"] = "error";
  record.fields["message"] = message;
  return record;
}

}  // namespace cyclomat

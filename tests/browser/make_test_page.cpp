// Test page maker: writes the census page of a small hand-made census, and
// its records as JSON Lines, for the browser tests.
//
//   make_test_page PAGE.html RECORDS.jsonl [COUNT]
//
// The ok records are the examples and a fixture analysed in-process, so that
// their maps and animations are real; their figures come from the run's
// state, the rule texts and the mod from the table below (cyclomat's rule
// lines; the mod is not what these tests check). Then a collection file's
// objects, a pattern without a period and refused files whose names and
// messages try to break the page. With COUNT the records repeat, each copy
// under its own file name, up to COUNT records (for timing the page by hand).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/cell_periods.h"
#include "analysis/cycle_stats.h"
#include "census/census_record.h"
#include "census/html_page.h"
#include "engine/period_search.h"
#include "periodmap/cycle_animation.h"
#include "periodmap/period_map.h"
#include "test_support.h"

namespace {

using cyclomat::CensusRecord;
using Json = nlohmann::ordered_json;

struct Example {
  const char* path;  // under the examples, or the fixtures with "fixtures/"
  const char* rule;
  const char* ruleMin;
  const char* ruleMax;
  int mod;
};

const Example kExamples[] = {
    {"blinker.rle", "B3/S23", "B3/S2", "B345678/S02345678", 1},
    {"beacon.rle", "B3/S23", "B3/S23", "B35678/S01235678", 2},
    {"toad.rle", "B3/S23", "B3/S2", "B345678/S0235678", 2},
    {"pulsar.rle", "B3/S23", "B3/S23", "B3578/S023678", 3},
    {"pentadecathlon.rle", "B3/S23", "B3/S23", "B3/S023", 15},
    {"figure-eight.rle", "B3/S23", "B3/S23", "B378/S237", 4},
    {"highlife-p10.rle", "B36/S23", "B36/S23", "B3678/S023678", 10},
    {"blinker-and-pulsar.rle", "B3/S23", "B3/S23", "B3578/S023678", 6},
    {"block.lif", "B3/S23", "B/S3", "B345678/S012345678", 1},
    {"beehive.lif", "B3/S23", "B/S2", "B34678/S012345678", 1},
    {"day-and-night-plus.lif", "B3678/S34678", "B3/S348", "B35678/S034678", 4},
    {"fixtures/cycle_blinker_and_p3.rle", "B35/S245", "B35/S245", "B35678/S024578", 6},
};

Json emptyFields(const std::string& file) {
  Json fields = Json::object();
  for (int i = 0; i < cyclomat::kRecordFieldCount; ++i) fields[cyclomat::kRecordFields[i]] = nullptr;
  fields["file"] = file;
  fields["object"] = 0;
  fields["x"] = 0;
  fields["y"] = 0;
  return fields;
}

std::string examplePathOf(const Example& example) {
  const std::string path = example.path;
  const std::string fixtures = "fixtures/";
  if (path.compare(0, fixtures.size(), fixtures) == 0) return cyclomat_test::fixturePath(path.substr(fixtures.size()));
  return cyclomat_test::examplePath(path);
}

// Analyses the example in-process and records the figures of the run.
bool analysedRecord(const Example& example, CensusRecord* record) {
  using namespace cyclomat;
  const std::string path = examplePathOf(example);
  bool analysed = cyclomat_test::setUpPattern(cyclomat_test::readFile(path));
  int period = analysed ? findPeriod() : 0;
  cyclomat_test::allocateCycleArrays(period);
  analysed = period > 0 && computeCycle(period) && analyseCycle();
  if (analysed) {
    const CycleStats& s = gCycleStats;
    Json& f = record->fields;
    f = emptyFields(std::string("examples/") + example.path);
    f["width"] = gGrid.width - 2 * kGridMargin;
    f["height"] = gGrid.height - 2 * kGridMargin;
    f["cells"] = gPopulation[0];
    f["status"] = "ok";
    f["rule"] = example.rule;
    f["period"] = period;
    f["mixed"] = s.maxCellPeriod != period;
    f["max_cell_period"] = s.maxCellPeriod;
    f["cell_periods"] = Json::array();
    for (int p = period; p >= 1; --p) {
      if (gPeriodHistogram[p] != 0) f["cell_periods"].push_back({{"period", p}, {"count", gPeriodHistogram[p]}});
    }
    f["population_min"] = s.populationMin;
    f["population_max"] = s.populationMax;
    f["population_avg"] = s.populationAverage;
    f["rotor"] = s.rotorCells;
    f["stator"] = gPeriodHistogram[1];
    f["active"] = s.activeCells;
    f["volatility"] = static_cast<double>(s.rotorCells) / s.activeCells;
    f["strict_volatility"] = static_cast<double>(gPeriodHistogram[period]) / s.activeCells;
    f["heat_min"] = s.heatMin;
    f["heat_max"] = s.heatMax;
    f["heat_avg"] = s.heatAverage;
    f["temperature"] = s.heatAverage / s.activeCells;
    if (s.rotorCells > 0) f["rotor_temperature"] = s.heatAverage / s.rotorCells;
    f["box_width"] = s.maxColumn - s.minColumn + 1;
    f["box_height"] = s.maxRow - s.minRow + 1;
    f["box_area"] = (s.maxColumn - s.minColumn + 1) * (s.maxRow - s.minRow + 1);
    f["rule_min"] = example.ruleMin;
    f["rule_max"] = example.ruleMax;
    f["mod"] = example.mod;
    analysed = encodePeriodMap(&record->mapPng);
    encodeCycleAnimation(&record->cycleGif);
  }
  cyclomat_test::tearDownRun();
  if (!analysed) fprintf(stderr, "make_test_page: %s was not analysed\n", path.c_str());
  return analysed;
}

CensusRecord failedRecord(const std::string& file, const char* status, const std::string& message) {
  CensusRecord record;
  record.fields = emptyFields(file);
  record.fields["status"] = status;
  record.fields["message"] = message;
  return record;
}

bool makeRecords(std::vector<CensusRecord>* records) {
  for (const Example& example : kExamples) {
    CensusRecord record;
    if (!analysedRecord(example, &record)) return false;
    records->push_back(record);
  }
  // Four objects of one collection file, at their places in it.
  const int kObjects[][3] = {{0, 0, 0}, {1, 12, 3}, {2, 40, 0}, {3, 7, 30}};
  for (const int* object : kObjects) {
    CensusRecord record = (*records)[static_cast<size_t>(object[0])];
    record.fields["file"] = "collections/small collection.rle";
    record.fields["object"] = object[0];
    record.fields["x"] = object[1];
    record.fields["y"] = object[2];
    records->push_back(record);
  }
  CensusRecord glider = failedRecord("examples/glider.lif", "no_period", "Cannot determine period (maximum: 1200).");
  glider.fields["rule"] = "B3/S23";
  glider.fields["width"] = 3;
  glider.fields["height"] = 3;
  glider.fields["cells"] = 5;
  records->push_back(glider);
  records->push_back(failedRecord("broken/<script>window.pwned=1</script>.rle", "error",
                                  "Pattern too large (maximum size: 2000 x 2000)"));
  records->push_back(failedRecord("broken/\"><img src=x onerror=\"window.pwned=2\">.lif", "error",
                                  "<b>not bold</b> & \"quoted\" 'too'"));
  records->push_back(failedRecord("broken/empty & void.rle", "error", "Pattern is empty."));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    fprintf(stderr, "usage: make_test_page PAGE.html RECORDS.jsonl [COUNT]\n");
    return 2;
  }
  std::vector<CensusRecord> records;
  if (!makeRecords(&records)) return 1;
  const size_t count = argc == 4 ? static_cast<size_t>(atol(argv[3])) : records.size();
  const size_t base = records.size();
  for (size_t i = base; i < count; ++i) {
    CensusRecord copy = records[i % base];
    copy.fields["file"] = "copy" + std::to_string(i / base) + "/" + copy.fields["file"].get<std::string>();
    records.push_back(copy);
  }
  records.resize(count);

  FILE* page = fopen(argv[1], "wb");
  FILE* lines = fopen(argv[2], "wb");
  if (page == nullptr || lines == nullptr) return 1;
  bool ok = cyclomat::writeHtmlPage(page, records, cyclomat::HtmlPageOptions());
  for (const CensusRecord& record : records) fprintf(lines, "%s\n", record.fields.dump().c_str());
  ok = fclose(page) == 0 && ok;
  ok = fclose(lines) == 0 && ok;
  return ok ? 0 : 1;
}

// Test page maker: writes the census page of a small hand-made census, and
// its records as JSON Lines, for the browser tests.
//
//   make_test_page PAGE.html RECORDS.jsonl [COUNT]
//
// The records are the census's own, from in-process analyses of the
// examples and a fixture, with their real maps and cells; then a
// collection file's objects, a spaceship, and a #N name, refused files
// whose names and messages try to break the page. With COUNT the records
// repeat, each copy under its own file name, up to COUNT records (for timing
// the page by hand).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "census/census_analysis.h"
#include "census/census_record.h"
#include "page/html_page.h"
#include "test_support.h"

namespace {

using cyclomat::CensusRecord;

// Under the examples, or the fixtures with "fixtures/".
const char* const kExamples[] = {
    "blinker.rle",       "beacon.rle",       "toad.rle",
    "pulsar.rle",        "pentadecathlon.rle", "figure-eight.rle",
    "highlife-p10.rle",  "blinker-and-pulsar.rle", "block.lif",
    "beehive.lif",       "day-and-night-plus.lif", "fixtures/cycle_blinker_and_p3.rle",
};

std::string examplePathOf(const std::string& path) {
  const std::string fixtures = "fixtures/";
  if (path.compare(0, fixtures.size(), fixtures) == 0) return cyclomat_test::fixturePath(path.substr(fixtures.size()));
  return cyclomat_test::examplePath(path);
}

// The census's record of an example, with its map and animation.
CensusRecord analysedRecord(const std::string& example) {
  cyclomat::AnalysisRequest request;
  request.file = "examples/" + example;
  request.wantPictures = true;
  return cyclomat::analyseFile(examplePathOf(example), request);
}

bool makeRecords(std::vector<CensusRecord>* records) {
  for (const char* example : kExamples) {
    CensusRecord record = analysedRecord(example);
    if (record.fields["status"] != "ok" || record.mapPng.empty()) {
      fprintf(stderr, "make_test_page: %s was not analysed\n", example);
      return false;
    }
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
  // No period on the grid; a spaceship on the plane.
  CensusRecord glider = analysedRecord("glider.lif");
  if (glider.fields["kind"].is_null()) {
    glider.fields.update(nlohmann::ordered_json{{"kind", "spaceship"}, {"transient", 0}, {"period", 4}, {"dx", 1},
                                                {"dy", 1}, {"speed", "c/4"}, {"direction", "diagonal"},
                                                {"apgcode", "xq4_153"}});
  }
  records->push_back(glider);
  CensusRecord named = (*records)[1];
  named.fields["file"] = "named/beacon.rle";
  named.fields["name"] = "</script><script>window.pwned=3</script><b onmouseover=\"window.pwned=4\">";
  records->push_back(named);
  using cyclomat::errorRecord;
  records->push_back(errorRecord("broken/<script>window.pwned=1</script>.rle",
                                 "Pattern too large (maximum size: 2000 x 2000)"));
  records->push_back(errorRecord("broken/\"><img src=x onerror=\"window.pwned=2\">.lif",
                                 "<b>not bold</b> & \"quoted\" 'too'"));
  records->push_back(errorRecord("broken/empty & void.rle", "Pattern is empty."));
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

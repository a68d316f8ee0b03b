// Census page tests: pages of hand-made records, written to memory and taken
// apart by row and cell; every expected text worked out by hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "census/census_record.h"
#include "page/html_page.h"

namespace cyclomat_test {
namespace {

using cyclomat::CensusRecord;
using Json = nlohmann::ordered_json;

CensusRecord makeRecord(const std::string& file, const char* status, const Json& figures) {
  CensusRecord record;
  for (int i = 0; i < cyclomat::kRecordFieldCount; ++i) record.fields[cyclomat::kRecordFields[i]] = nullptr;
  record.fields["file"] = file;
  record.fields["object"] = 0;
  record.fields["x"] = 0;
  record.fields["y"] = 0;
  record.fields["status"] = status;
  for (const auto& item : figures.items()) record.fields[item.key()] = item.value();
  return record;
}

// The blinker, with the figures of its report: 4 rotor and 1 stator cell,
// heat 4 in both generations.
CensusRecord blinkerRecord() {
  return makeRecord("examples/blinker.rle", "ok",
                    {{"rule", "B3/S23"}, {"period", 2}, {"mixed", false}, {"max_cell_period", 2},
                     {"cell_periods", {{{"period", 2}, {"count", 4}}, {{"period", 1}, {"count", 1}}}},
                     {"population_min", 3}, {"population_max", 3}, {"population_avg", 3.0}, {"rotor", 4},
                     {"stator", 1}, {"active", 5}, {"volatility", 0.8}, {"strict_volatility", 0.8},
                     {"heat_min", 4}, {"heat_max", 4}, {"heat_avg", 4.0}, {"temperature", 0.8},
                     {"rotor_temperature", 1.0}, {"box_width", 3}, {"box_height", 3}, {"box_area", 9},
                     {"rule_min", "B3/S2"}, {"rule_max", "B345678/S02345678"}, {"mod", 1}});
}

std::string pageOf(const std::vector<CensusRecord>& records, int thumbnailLimit = cyclomat::kDefaultThumbnailLimit) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  cyclomat::HtmlPageOptions options;
  options.thumbnailLimit = thumbnailLimit;
  EXPECT_TRUE(cyclomat::writeHtmlPage(out, records, options));
  fclose(out);
  std::string page(buffer, size);
  free(buffer);
  return page;
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

// The table's header texts, and each body row as header -> cell markup. Rows
// are one line each; cells have no end tags.
struct Table {
  std::vector<std::string> headers;
  std::vector<std::map<std::string, std::string>> rows;
};

Table tableOf(const std::string& page) {
  Table table;
  size_t head = page.find("<thead>") + 7;
  size_t headEnd = page.find("</thead>");
  for (size_t at = page.find("<th", head); at < headEnd; at = page.find("<th", at + 1)) {
    size_t start = page.find('>', at) + 1;
    table.headers.push_back(page.substr(start, page.find("</th>", start) - start));
  }
  size_t at = page.find("<tbody>\n") + 8;
  size_t end = page.find("</tbody>");
  while (at < end) {
    size_t lineEnd = page.find('\n', at);
    std::string line = page.substr(at, lineEnd - at);
    std::map<std::string, std::string> row;
    size_t column = 0;
    for (size_t cell = line.find("<td"); cell != std::string::npos; ++column) {
      size_t start = line.find('>', cell) + 1;
      size_t next = line.find("<td", start);
      if (column < table.headers.size()) row[table.headers[column]] = line.substr(start, next - start);
      cell = next;
    }
    table.rows.push_back(row);
    at = lineEnd + 1;
  }
  return table;
}

TEST(HtmlPage, RowsShowTheFiguresAsTheReportDoes) {
  CensusRecord hot = blinkerRecord();
  // 23 of 160 cells: the report prints 23 * 100 / 160 = 14.375 as 14.38%,
  // while 23 / 160 * 100 falls just below the half.
  hot.fields["file"] = "hot.rle";
  hot.fields["rotor"] = 23;
  hot.fields["active"] = 160;
  hot.fields["volatility"] = 23.0 / 160.0;
  // No rotor: n/a, as the report says.
  CensusRecord still = blinkerRecord();
  still.fields["file"] = "still.rle";
  still.fields["rotor"] = 0;
  still.fields["rotor_temperature"] = nullptr;
  CensusRecord glider = makeRecord("glider.lif", "no_period", {{"message", "Cannot determine period (maximum: 1200)."}});
  const Table table = tableOf(pageOf({blinkerRecord(), hot, still, glider}));
  ASSERT_EQ(table.rows.size(), 4u);

  const std::map<std::string, std::string> kBlinker = {
      {"#", "1"}, {"File", "examples/blinker.rle"}, {"Obj", "0"}, {"Period", "2"}, {"Mod", "1"},
      {"Pop min", "3"}, {"Pop max", "3"}, {"Pop avg", "3.00"}, {"Rotor", "4"}, {"Stator", "1"},
      {"Volatility", "80.00%"}, {"Strict vol.", "80.00%"}, {"Heat min", "4"}, {"Heat max", "4"},
      {"Heat avg", "4.00"}, {"Temp.", "80.00%"}, {"Rotor temp.", "100.00%"}, {"Box", "3 &#215; 3"},
      {"Rule", "B3/S23"}, {"Rule range", "B3/S2 &#8211; B345678/S02345678"}, {"Status", "ok"}, {"Message", ""},
  };
  for (const auto& cell : kBlinker) EXPECT_EQ(table.rows[0].at(cell.first), cell.second) << cell.first;
  EXPECT_EQ(table.rows[1].at("Volatility"), "14.38%");
  EXPECT_EQ(table.rows[2].at("Rotor temp."), "n/a");
  EXPECT_EQ(table.rows[3].at("#"), "4");
  EXPECT_EQ(table.rows[3].at("Period"), "");
  EXPECT_EQ(table.rows[3].at("Volatility"), "");
  EXPECT_EQ(table.rows[3].at("Message"), "Cannot determine period (maximum: 1200).");
}

TEST(HtmlPage, TextFromRecordsIsEscaped) {
  CensusRecord hostile = makeRecord("<script>alert(\"x\")</script>&'.rle", "error", {{"message", "<b>&\"'"}});
  hostile.fields["rule"] = "B3/S23<img src=x onerror=alert(1)>";
  const std::string page = pageOf({hostile});
  EXPECT_NE(page.find("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&amp;&#39;.rle"), std::string::npos);
  EXPECT_NE(page.find("&lt;b&gt;&amp;&quot;&#39;"), std::string::npos);
  EXPECT_NE(page.find("B3/S23&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
  // Only the page's own script and no markup of the records.
  EXPECT_EQ(occurrences(page, "<script"), 1u);
  EXPECT_EQ(occurrences(page, "<img"), 0u);
  EXPECT_EQ(page.find("<b>&"), std::string::npos);
}

TEST(HtmlPage, PicturesAreEmbeddedAtWholeCellSizes) {
  CensusRecord blinker = blinkerRecord();
  blinker.mapPng = {'M', 'a', 'n', 'M', 'a'};
  CensusRecord wide = blinkerRecord();
  // 198 x 1 cells and the frame: 200 x 3, less than a pixel per cell in a
  // thumbnail (64 * 3 / 200 rounds down to 0, so 1), 2 pixels when enlarged.
  wide.fields["box_width"] = 198;
  wide.fields["box_height"] = 1;
  wide.mapPng = {'M'};
  Table table = tableOf(pageOf({blinker, wide}));
  ASSERT_EQ(table.rows.size(), 2u);
  // The region is 5 x 5 cells: 64 / 5 = 12 pixels a cell, 512 / 5 = 102 enlarged.
  const std::string kSize = "style=\"--w:60px;--h:60px;--bw:510px;--bh:510px\"";
  const std::string& map = table.rows[0].at("Map");
  EXPECT_NE(map.find(kSize), std::string::npos) << map;
  EXPECT_NE(map.find("src=\"data:image/png;base64,TWFuTWE=\""), std::string::npos) << map;
  EXPECT_NE(table.rows[1].at("Map").find("style=\"--w:64px;--h:1px;--bw:400px;--bh:6px\""), std::string::npos);
  EXPECT_EQ(table.rows[1].at("Cycle"), "");

  // Above the limit the page has no pictures and no picture columns.
  const std::string page = pageOf({blinker, wide}, 1);
  EXPECT_EQ(page.find("data:image"), std::string::npos);
  table = tableOf(page);
  EXPECT_EQ(table.headers.size(), 25u);
  EXPECT_EQ(table.rows[0].count("Map"), 0u);
  EXPECT_NE(page.find("No pictures: more than 1 records."), std::string::npos);
}

TEST(HtmlPage, SummaryCountsAndChart) {
  CensusRecord p3 = blinkerRecord();
  p3.fields["period"] = 3;
  CensusRecord second = blinkerRecord();
  second.fields["object"] = 1;
  const std::string page = pageOf({blinkerRecord(), second, p3, makeRecord("glider.lif", "no_period", {}),
                                   makeRecord("big.rle", "error", {}), makeRecord("huge.rle", "error", {})});
  // Four files: the blinker's two objects share one.
  EXPECT_NE(page.find("<h1>Census of 6 objects in 4 files</h1>"), std::string::npos);
  EXPECT_NE(page.find("<b>3</b> ok, <b>1</b> no period, <b>2</b> refused."), std::string::npos);
  // Two bars: period 2 the full 120 pixels high, period 3 half of it.
  EXPECT_EQ(occurrences(page, "<rect "), 2u);
  EXPECT_NE(page.find("<title>period 2: 2 objects</title><rect x=\"8\" y=\"14\" width=\"20\" height=\"120\"/>"),
            std::string::npos);
  EXPECT_NE(page.find("<title>period 3: 1 object</title><rect x=\"36\" y=\"74\" width=\"20\" height=\"60\"/>"),
            std::string::npos);
}

// Each record's cell periods in its own map's colours: in the blinker 2 is
// the full period (white); in a mixed cycle of period 6 the other periods take
// the table colours longest first, 3 the first and 2 the second.
TEST(HtmlPage, CellPeriodsInTheirMapsColours) {
  CensusRecord mixed = blinkerRecord();
  mixed.fields["period"] = 6;
  mixed.fields["mixed"] = true;
  mixed.fields["cell_periods"] = {{{"period", 3}, {"count", 64}}, {{"period", 2}, {"count", 4}},
                                  {{"period", 1}, {"count", 25}}};
  const Table table = tableOf(pageOf({blinkerRecord(), mixed}));
  const std::string kStyle = "<span class=\"cp\"><i class=\"sw\" style=\"background:";
  EXPECT_EQ(table.rows[0].at("Cell periods"),
            kStyle + "#ffffff\"></i>2:4</span> " + kStyle + "#606060\"></i>1:1</span>");
  EXPECT_EQ(table.rows[1].at("Cell periods"), kStyle + "#80ff80\"></i>3:64</span> " + kStyle +
                                                  "#9090ff\"></i>2:4</span> " + kStyle + "#606060\"></i>1:25</span>");
  EXPECT_EQ(table.rows[1].at("Period"), "6 <small>mixed</small>");
}

}  // namespace
}  // namespace cyclomat_test

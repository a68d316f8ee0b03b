// Census page tests: pages of hand-made records, written to memory and taken
// apart by row and cell; every expected text worked out by hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "census/census_record.h"
#include "page/html_page.h"
#include "pattern/map_rule_text.h"

namespace cyclomat_test {
namespace {

using cyclomat::CensusRecord;
using Json = nlohmann::ordered_json;

// Builds a record in three layers, each overwriting the one before: null for each name in
// kRecordFields, then file, object, x, y and status, then the caller's figures. A test thus names
// just the figures it cares about, and those left out reach the page as nulls. A default {} for
// `figures` is a null Json, whose items() yields nothing.
CensusRecord makeRecord(const std::string& file, const char* status, const Json& figures) {
  CensusRecord record;
  for (int i = 0; i < cyclomat::kRecordFieldCount; ++i) record.fields[cyclomat::kRecordFields[i]] = nullptr;
  record.fields["file"] = file;
  record.fields["object"] = 0;
  record.fields["x"] = 0;
  record.fields["y"] = 0;
  record.fields["status"] = status;
  // Last, so that a caller's figure wins over the defaults above, such as "object" or "x".
  for (const auto& item : figures.items()) record.fields[item.key()] = item.value();
  return record;
}

// The blinker, with the figures of its report: 4 rotor and 1 stator cell,
// heat 4 in both generations.
CensusRecord blinkerRecord() {
  // The figures agree with each other: 4 rotor + 1 stator = 5 active, 4 / 5 = 0.8 for volatility
  // and temperature, 4 / 4 = 1.0 for the rotor temperature. Tests that change one field of a copy
  // leave the others at these values. In the braces, a list of name-value pairs becomes an object
  // and a list of objects an array, hence the depth of cell_periods.
  return makeRecord("examples/blinker.rle", "ok",
                    {{"rule", "B3/S23"}, {"period", 2}, {"mixed", false}, {"max_cell_period", 2},
                     {"cell_periods", {{{"period", 2}, {"count", 4}}, {{"period", 1}, {"count", 1}}}},
                     {"population_min", 3}, {"population_max", 3}, {"population_avg", 3.0}, {"rotor", 4},
                     {"stator", 1}, {"active", 5}, {"volatility", 0.8}, {"strict_volatility", 0.8},
                     {"heat_min", 4}, {"heat_max", 4}, {"heat_avg", 4.0}, {"temperature", 0.8},
                     {"rotor_temperature", 1.0}, {"box_width", 3}, {"box_height", 3}, {"box_area", 9},
                     {"rule_min", "B3/S2"}, {"rule_max", "B345678/S02345678"}, {"mod", 1}});
}

// Runs the page writer into a memory stream and returns what it wrote, so the tests need no file
// on disk. Without options the page is made with the default HtmlPageOptions.
std::string pageOf(const std::vector<CensusRecord>& records,
                   const cyclomat::HtmlPageOptions& options = cyclomat::HtmlPageOptions()) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  // EXPECT rather than ASSERT: gtest's ASSERT macros need a function returning void, and the
  // stream must still be closed and the buffer freed after a failure.
  EXPECT_TRUE(cyclomat::writeHtmlPage(out, records, options));
  // Closing flushes the stream; buffer and size are dependable only after that, so it comes before
  // the copy. The buffer then belongs to the caller, who frees it with free().
  fclose(out);
  std::string page(buffer, size);
  free(buffer);
  return page;
}

// Counts matches that don't overlap, going on after the end of each. `what` must not be empty, or
// the search would never move forward.
size_t occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

// The table's header texts, and each body row as header -> cell markup. Rows
// are one line each; cells have no end tags.
struct Table {
  // In page order: a body cell finds its header by its position in this list.
  std::vector<std::string> headers;
  std::vector<std::map<std::string, std::string>> rows;
};

// Takes the page apart by plain text search, relying on the writer's layout: one line per row, and
// a newline after the opening tbody tag. It needs a page with a table, so the empty census is
// tested by searching its text instead.
Table tableOf(const std::string& page) {
  Table table;
  // The 7 characters of the opening thead tag are skipped because that tag itself begins like a th
  // tag and would be read as a header.
  size_t head = page.find("<thead>") + 7;
  size_t headEnd = page.find("</thead>");
  for (size_t at = page.find("<th", head); at < headEnd; at = page.find("<th", at + 1)) {
    size_t start = page.find('>', at) + 1;
    table.headers.push_back(page.substr(start, page.find("</th>", start) - start));
  }
  size_t at = page.find("<tbody>\n") + 8;
  // The last closing tag, not the first: rows come in several tbody groups, and all of them are to
  // be read.
  size_t end = page.rfind("</tbody>");
  for (; at < end; at = page.find('\n', at) + 1) {
    size_t lineEnd = page.find('\n', at);
    std::string line = page.substr(at, lineEnd - at);
    if (line == "</tbody>" || line == "<tbody>") continue;  // between groups of rows
    std::map<std::string, std::string> row;
    size_t column = 0;
    // With no end tags, a cell's text runs to the next td or, for the last one, to the end of the
    // line: `next` is then npos, which makes the substr length reach past the end and stops the
    // loop.
    for (size_t cell = line.find("<td"); cell != std::string::npos; ++column) {
      size_t start = line.find('>', cell) + 1;
      size_t next = line.find("<td", start);
      // Attributes of the td are dropped here, so a test that needs a sort value or a title
      // searches the page text. Cells beyond the last header are ignored.
      if (column < table.headers.size()) row[table.headers[column]] = line.substr(start, next - start);
      cell = next;
    }
    table.rows.push_back(row);
  }
  return table;
}

// The text between `from` and the next `to` after it, or "" without `from`.
std::string between(const std::string& text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  if (at == std::string::npos) return "";
  at += from.size();
  // Without `to`, find gives npos and everything after `from` is returned. A result of "" can mean
  // that `from` is absent as well as that nothing stands between the two.
  return text.substr(at, text.find(to, at) - at);
}

// Each record's texts of the columns not shown at first, by header, from
// the page's data block.
std::vector<std::map<std::string, std::string>> hiddenFiguresOf(const std::string& page) {
  // Reads the block as a browser would, up to the first closing script tag, so a record's text
  // that ended the block early would make the parse fail.
  const std::string start = "<script type=\"application/json\" id=\"data\">";
  const size_t at = page.find(start) + start.size();
  const Json data = Json::parse(page.substr(at, page.find("</script>", at) - at));
  std::vector<std::string> headers;
  for (const Json& column : data["columns"]) {
    // Keeps only the columns not shown, in page order, because element 4 of a record lists the
    // hidden texts in that same order, without names of their own.
    if (!column["shown"].get<bool>()) headers.push_back(column["header"]);
  }
  std::vector<std::map<std::string, std::string>> figures;
  for (const Json& record : data["records"]) {
    figures.emplace_back();
    // Elements 0 to 3 of a record are its cells, its map picture and the map's left and top, as
    // PicturesAndCellsInTheData checks.
    for (size_t i = 0; i < headers.size(); ++i) figures.back()[headers[i]] = record[4][i];
  }
  return figures;
}

TEST(HtmlPage, RowsShowTheFiguresAsTheReportDoes) {
  CensusRecord hot = blinkerRecord();
  // 23 of 160 cells: the report prints 23 * 100 / 160 = 14.375 as 14.38%,
  // while 23 / 160 * 100 falls just below the half.
  hot.fields["file"] = "hot.rle";
  hot.fields["rotor"] = 23;
  hot.fields["active"] = 160;
  // The stored quotient is the value that would round to 14.37%; the expected 14.38% has to be
  // worked out from rotor and active.
  hot.fields["volatility"] = 23.0 / 160.0;
  // No rotor: n/a, as the report says.
  CensusRecord still = blinkerRecord();
  still.fields["file"] = "still.rle";
  // Both changes are needed to describe a still object: no rotor cells, and so no rotor
  // temperature to divide out. A null figure of a record without a period gives an empty cell
  // instead, as the glider's volatility shows.
  still.fields["rotor"] = 0;
  still.fields["rotor_temperature"] = nullptr;
  CensusRecord glider = makeRecord("glider.lif", "no_period", {{"message", "Cannot determine period (maximum: 1200)."}});
  const std::string page = pageOf({blinkerRecord(), hot, still, glider});
  const Table table = tableOf(page);
  const auto hidden = hiddenFiguresOf(page);
  // ASSERT, since the checks below index up to the fourth row and would read past the end of a
  // shorter vector.
  ASSERT_EQ(table.rows.size(), 4u);
  ASSERT_EQ(hidden.size(), 4u);

  const std::map<std::string, std::string> kBlinker = {
      {"File", "<span class=\"f\">examples/blinker.rle</span>"}, {"Obj", "0"}, {"Period", "2"}, {"Mod", "1"},
      {"Pop min", "3"}, {"Pop max", "3"}, {"Volatility", "80.00%"}, {"Heat", "4.00"}, {"Box", "3 &#215; 3"},
  };
  // at() throws for a header the table lacks, so a renamed or dropped column fails the test rather
  // than comparing with an empty string.
  for (const auto& cell : kBlinker) EXPECT_EQ(table.rows[0].at(cell.first), cell.second) << cell.first;
  const std::map<std::string, std::string> kBlinkerHidden = {
      {"#", "1"}, {"Pop avg", "3.00"}, {"Rotor", "4"}, {"Stator", "1"}, {"Active", "5"}, {"Strict vol.", "80.00%"},
      {"Heat min", "4"}, {"Heat max", "4"}, {"Temp.", "80.00%"}, {"Rotor temp.", "100.00%"}, {"Rule", "B3/S23"},
      {"Rule range", "B3/S2 \u2013 B345678/S02345678"}, {"Status", "ok"}, {"Message", ""},
      {"Cell periods", "2:4 1:1"},
  };
  for (const auto& cell : kBlinkerHidden) EXPECT_EQ(hidden[0].at(cell.first), cell.second) << cell.first;
  EXPECT_EQ(table.rows[1].at("Volatility"), "14.38%");
  EXPECT_EQ(hidden[2].at("Rotor temp."), "n/a");
  // Records are numbered from 1 in the order given, while the "Obj" figure comes from the record
  // and is 0 for all four.
  EXPECT_EQ(hidden[3].at("#"), "4");
  EXPECT_EQ(table.rows[3].at("Period"), "");
  EXPECT_EQ(table.rows[3].at("Volatility"), "");
  EXPECT_EQ(hidden[3].at("Status"), "no period");
  EXPECT_EQ(hidden[3].at("Message"), "Cannot determine period (maximum: 1200).");
  // Every text of the records escaped in the data as in the table: none
  // here, but the shown columns are the table's first.
  EXPECT_EQ(table.headers.size(), 15u);
}

// Kind, speed (sorted by cells per generation), the apgcode linked to
// Catagolue under the rule's name there, and how many records share it.
TEST(HtmlPage, IdentityColumns) {
  CensusRecord glider = makeRecord("ships/glider.rle", "no_period",
                                   {{"rule", "B3/S23"}, {"period", 4}, {"kind", "spaceship"}, {"dx", 1}, {"dy", -1},
                                    {"speed", "c/4"}, {"direction", "diagonal"}, {"apgcode", "xq4_153"},
                                    {"name", "Glider"}});
  CensusRecord lwss = glider;
  lwss.fields.update(Json{{"file", "ships/lwss.rle"}, {"dx", -2}, {"dy", 0}, {"speed", "c/2"},
                          {"direction", "orthogonal"}, {"apgcode", "xq4_6frc"}});
  CensusRecord again = glider;
  again.fields["file"] = "ships/glider2.rle";
  CensusRecord block = blinkerRecord();
  block.fields.update(Json{{"file", "ships/block.rle"}, {"rule", "B36/S23"}, {"kind", "still_life"},
                           {"apgcode", "xs4_33"}});
  // The same code under B3/S23 is another object; an ov_ code is a class
  // of objects, the same as no other and with no page on Catagolue.
  CensusRecord lifeBlock = block;
  lifeBlock.fields["rule"] = "B3/S23";
  CensusRecord large = block;
  large.fields.update(Json{{"kind", "oscillator"}, {"apgcode", "ov_p360"}});
  const Table table = tableOf(pageOf({glider, lwss, again, block, lifeBlock, large, large}));
  ASSERT_EQ(table.rows.size(), 7u);
  EXPECT_EQ(table.rows[0].at("Kind"), "spaceship");
  EXPECT_EQ(table.rows[0].at("Speed"), "c/4 <abbr title=\"diagonal\">d</abbr>");
  EXPECT_EQ(table.rows[1].at("Speed"), "c/2 <abbr title=\"orthogonal\">o</abbr>");
  EXPECT_EQ(table.rows[3].at("Shared"), "1");
  EXPECT_EQ(table.rows[4].at("Shared"), "1");
  EXPECT_EQ(table.rows[5].at("apgcode"), "ov_p360");
  EXPECT_EQ(table.rows[5].at("Shared"), "");
  EXPECT_EQ(table.rows[0].at("File"), "<b>Glider</b> <span class=\"f\">glider.rle</span>");
  EXPECT_EQ(table.rows[0].at("apgcode"),
            "<a tabindex=\"-1\" href=\"https://catagolue.hatsya.com/object/xq4_153/b3s23\" title=\"xq4_153\">xq4_153</a>");
  EXPECT_EQ(table.rows[3].at("apgcode"),
            "<a tabindex=\"-1\" href=\"https://catagolue.hatsya.com/object/xs4_33/b36s23\" title=\"xs4_33\">xs4_33</a>");
  EXPECT_EQ(table.rows[0].at("Shared"), "2");
  EXPECT_EQ(table.rows[1].at("Shared"), "1");
  // An isotropic rule's name in lower case without "/"; a MAP rule has none
  // on Catagolue.
  CensusRecord friends = block;
  friends.fields.update(Json{{"rule", "B2-a/S12"}, {"apgcode", "xp2_7"}});
  CensusRecord map = block;
  map.fields.update(Json{{"rule", "MAPARYXfhZofugWaH7oaIDogBZofuhogOiAaIDogIAAgAAWaH7oaIDogGiA6ICAAIAAaIDogIAAgACAAIAAAAAAAA"},
                         {"apgcode", "xp2_7"}});
  const Table rules = tableOf(pageOf({friends, map}));
  EXPECT_EQ(rules.rows[0].at("apgcode"),
            "<a tabindex=\"-1\" href=\"https://catagolue.hatsya.com/object/xp2_7/b2-as12\" title=\"xp2_7\">xp2_7</a>");
  EXPECT_EQ(rules.rows[1].at("apgcode"), "xp2_7");
  EXPECT_EQ(table.rows[3].at("Kind"), "still life");
  const std::string page = pageOf({glider, lwss});
  // 1 cell in 4 generations and 2 in 4.
  EXPECT_NE(page.find("<td data-v=\"0.25\">c/4"), std::string::npos);
  EXPECT_NE(page.find("<td data-v=\"0.5\">c/2"), std::string::npos);
}

// What escapes an object, as text the column filter can find: a group of
// ships per code, speed and direction; nothing for an object with no list.
TEST(HtmlPage, EmittedShipsAsText) {
  CensusRecord settling = makeRecord("r.rle", "no_period",
                                     {{"kind", "settles"}, {"transient", 1103}, {"final_population", 116},
                                      {"emits", Json::array({{{"apgcode", "xq4_153"}, {"speed", "c/4"},
                                                              {"direction", "diagonal"}, {"count", 6}},
                                                             {{"apgcode", "xq4_6frc"}, {"speed", "c/2"},
                                                              {"direction", "orthogonal"}, {"count", 1}}})}});
  const auto hidden = hiddenFiguresOf(pageOf({settling, blinkerRecord()}));
  ASSERT_EQ(hidden.size(), 2u);
  EXPECT_EQ(hidden[0].at("Emits"), "6 \u00d7 xq4_153 (c/4 diagonal), 1 \u00d7 xq4_6frc (c/2 orthogonal)");
  EXPECT_EQ(hidden[0].at("Final pop"), "116");
  EXPECT_EQ(hidden[1].at("Emits"), "");
}

// 250 rows: two full groups of 100 and one of 50, in record order.
TEST(HtmlPage, RowsComeInGroupsOfAHundred) {
  std::vector<CensusRecord> records;
  for (int i = 0; i < 250; ++i) {
    records.push_back(blinkerRecord());
    // Numbers the otherwise equal records, so that the "Obj" column shows the order of the rows.
    records.back().fields["object"] = i;
  }
  const std::string page = pageOf(records);
  EXPECT_EQ(occurrences(page, "<tbody>"), 3u);
  const size_t second = page.find("<tbody>", page.find("<tbody>") + 1);
  const size_t third = page.find("<tbody>", second + 1);
  // This stretch also holds everything before the table's body, so rows are counted by their id,
  // which the header row must not have.
  EXPECT_EQ(occurrences(page.substr(0, second), "<tr id="), 100u);
  EXPECT_EQ(occurrences(page.substr(second, third - second), "<tr id="), 100u);
  EXPECT_EQ(occurrences(page.substr(third), "<tr id="), 50u);
  const Table table = tableOf(page);
  ASSERT_EQ(table.rows.size(), 250u);
  // Index 100 is the first row of the second group: no row is lost or repeated where one group
  // ends and the next begins.
  EXPECT_EQ(table.rows[100].at("Obj"), "100");
  EXPECT_EQ(table.rows[249].at("Obj"), "249");
}

TEST(HtmlPage, TextFromRecordsIsEscaped) {
  CensusRecord hostile = makeRecord("<script>alert(\"x\")</script>&'.rle", "error", {{"message", "<b>&\"'"}});
  hostile.fields["rule"] = "B3/S23<img src=x onerror=alert(1)>";
  CensusRecord named = blinkerRecord();
  named.fields["name"] = "</script><script>alert(2)</script>";
  named.rle = "x = 3, y = 1, rule = B3/S23\n3o!\n";
  const std::string page = pageOf({hostile, named});
  EXPECT_NE(page.find("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&amp;&#39;.rle"), std::string::npos);
  EXPECT_NE(page.find("&lt;b&gt;&amp;&quot;&#39;"), std::string::npos);
  // The rule is a column shown on demand: its text is in the data.
  EXPECT_NE(page.find("\"B3/S23\\u003cimg src=x onerror=alert(1)>\""), std::string::npos);
  EXPECT_NE(page.find("<b>&lt;/script&gt;&lt;script&gt;alert(2)&lt;/script&gt;</b>"), std::string::npos);
  // In the data block the name's "<" is \u003c: nothing there ends the block.
  EXPECT_NE(page.find("\"#N \\u003c/script>\\u003cscript>alert(2)\\u003c/script>\\n#C "), std::string::npos);
  // The data block, the records' JSON lines and the page's own script, and
  // no markup of the records.
  EXPECT_EQ(occurrences(page, "<script"), 3u);
  EXPECT_EQ(occurrences(page, "</script"), 3u);
  EXPECT_EQ(occurrences(page, "<img"), 0u);
  EXPECT_EQ(page.find("<b>&\"'"), std::string::npos);
}

// A Latin-1 name is shown byte for byte, with a word on why.
TEST(HtmlPage, BytesThatAreNotUtf8AreShownAsEscapes) {
  // The first byte, E9, is followed by a space and so begins no valid UTF-8 sequence: it is shown
  // as the four characters \xE9. C3 A9 is a valid sequence and passes unchanged, so only the bad
  // byte is replaced, not the whole name.
  const std::string page = pageOf({makeRecord("caf\xe9 \xc3\xa9.rle", "error", {{"message", "Pattern is empty."}})});
  EXPECT_EQ(between(page, "<span class=\"f\">", "</span>"), "caf\\xE9 \xc3\xa9.rle");
  EXPECT_NE(page.find("<td title=\"the name holds bytes that are not UTF-8, shown as \\xHH\"><span class=\"f\">caf"),
            std::string::npos);
}

TEST(HtmlPage, FileNamesRelativeToTheirCommonFolder) {
  struct Case {
    std::vector<std::string> files;
    const char* folder;  // "" when none is shown
    std::vector<std::string> anchors;
  };
  // The common folder ends at a slash, not at the last equal letter: a/bc and a/bd share "a/b" as
  // text but only "a/" as a folder. A lone file is shown relative to its own folder. The row's id
  // is the remaining path, a colon and the object number, here 0.
  const Case kCases[] = {
      {{"a/b/x.rle", "a/b/c/y.rle"}, "a/b/", {"x.rle:0", "c/y.rle:0"}},
      {{"a/bc/x.rle", "a/bd/y.rle"}, "a/", {"bc/x.rle:0", "bd/y.rle:0"}},
      {{"x.rle", "a/y.rle"}, "", {"x.rle:0", "a/y.rle:0"}},
      {{"/p/Life/one.rle"}, "/p/Life/", {"one.rle:0"}},
  };
  for (const Case& c : kCases) {
    std::vector<CensusRecord> records;
    for (const std::string& file : c.files) records.push_back(makeRecord(file, "error", {}));
    const std::string page = pageOf(records);
    // When the page has no Folder entry, between() returns "", which is what the third case
    // expects.
    EXPECT_EQ(between(page, "<dt>Folder</dt><dd><code>", "</code>"), c.folder) << c.files[0];
    for (const std::string& anchor : c.anchors) {
      EXPECT_NE(page.find("<tr id=\"" + anchor + "\""), std::string::npos) << anchor;
    }
  }
}

TEST(HtmlPage, HeaderSaysWhatMadeThePage) {
  cyclomat::HtmlPageOptions options;
  // The literals are cast only to fit the char* array of a main function; they must not be written
  // to.
  char* argv[] = {const_cast<char*>("/usr/bin/cyclomat-census"), const_cast<char*>("-f"),
                  const_cast<char*>("html"), const_cast<char*>("it's here"), const_cast<char*>("a<b")};
  options.commandLine = cyclomat::shellCommandLine(5, argv);
  // The program's directory is dropped and only words the shell would misread are quoted. A quote
  // can't stand inside single quotes, so it's written as '\'': close, an escaped quote, open
  // again. The page then escapes this text once more for HTML.
  EXPECT_EQ(options.commandLine, "cyclomat-census -f html 'it'\\''s here' 'a<b'");
  options.inputs = {"it's here", "a<b"};
  options.date = "2026-12-25 23:00 UTC";
  options.version = "1.0.0";
  const std::string page = pageOf({blinkerRecord()}, options);
  EXPECT_EQ(between(page, "<title>", "</title>"), "cyclomat census: it&#39;s here, a&lt;b");
  EXPECT_EQ(between(page, "<dt>Command</dt><dd><code>", "</code>"),
            "cyclomat-census -f html &#39;it&#39;\\&#39;&#39;s here&#39; &#39;a&lt;b&#39;");
  EXPECT_EQ(between(page, "<dt>Inputs</dt><dd>", "</dd>"), "<code>it&#39;s here</code>, <code>a&lt;b</code>");
  EXPECT_EQ(between(page, "<dt>Made</dt><dd>", "</dd>"), "2026-12-25 23:00 UTC by cyclomat-census 1.0.0");
  // Of five inputs the title names the first three and counts the other 2. A folder is named by
  // its last part, without the closing slash.
  options.inputs = {"/a/Oscillators/", "b.rle", "c.rle", "d.rle", "e.rle"};
  EXPECT_EQ(between(pageOf({}, options), "<title>", "</title>"), "cyclomat census: Oscillators, b.rle, c.rle and 2 more");
}

TEST(HtmlPage, EmptyCensusSaysSo) {
  const std::string page = pageOf({});
  EXPECT_NE(page.find("<p id=\"kinds\">No records.</p>"), std::string::npos);
  EXPECT_EQ(page.find("<table"), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
}

// Without --split, a file too large to read whole is told the way to read it.
TEST(HtmlPage, TooLargeFileIsToldOfSplit) {
  const CensusRecord large = makeRecord("big.rle", "error", {{"message", "Pattern too large (maximum size: 2000 x 2000)"}});
  const std::string kHint = "With --split the census reads the objects of such a file one by one.";
  EXPECT_NE(tableOf(pageOf({large})).rows[0].at("File").find(kHint), std::string::npos);
  cyclomat::HtmlPageOptions options;
  // The page made with split is searched as a whole, not just the File cell, so the hint may not
  // turn up anywhere else either.
  options.split = true;
  EXPECT_EQ(pageOf({large}, options).find(kHint), std::string::npos);
}

// Above --html-thumbnails records the census makes no pictures, and the page says why.
TEST(HtmlPage, PicturesLeftOutAreExplained) {
  cyclomat::HtmlPageOptions options;
  // The limit is passed when the count exceeds it: two records against 1 bring the note, one
  // record doesn't. With the default options two records bring none.
  options.pictureLimit = 1;
  const std::string kNote = "<p class=\"note\">The census left out the pictures and the cells to copy once it knew "
                            "of more than 1 record (--html-thumbnails 1).</p>";
  EXPECT_NE(pageOf({blinkerRecord(), blinkerRecord()}, options).find(kNote), std::string::npos);
  EXPECT_EQ(pageOf({blinkerRecord()}, options).find("class=\"note\""), std::string::npos);
  EXPECT_EQ(pageOf({blinkerRecord(), blinkerRecord()}).find("class=\"note\""), std::string::npos);
}

TEST(HtmlPage, SummaryByKindApgcodeAndPeriod) {
  const auto record = [](const char* file, const char* kind, int period, const char* code) {
    CensusRecord r = makeRecord(file, period > 0 && std::string(kind) != "spaceship" ? "ok" : "no_period",
                                {{"kind", kind}});
    if (period > 0) r.fields["period"] = period;
    if (code != nullptr) r.fields["apgcode"] = code;
    return r;
  };
  std::vector<CensusRecord> records = {
      record("a.rle", "oscillator", 2, "xp2_7"),   record("b.rle", "oscillator", 2, "xp2_7"),
      record("c.rle", "still_life", 1, "xs4_33"),  record("d.rle", "oscillator", 15, "xp15_4r4z4r4"),
      record("e.rle", "spaceship", 4, "xq4_153"),  record("f.rle", "spaceship", 4, "xq4_153"),
      record("g.rle", "spaceship", 4, "xq4_153"),  record("h.rle", "settles", 3, "xp2_7"),
      record("i.rle", "dies", 0, nullptr),         makeRecord("j.rle", "error", {}),
  };
  const std::string page = pageOf(records);
  EXPECT_EQ(between(page, "<p id=\"kinds\">", "</p>"),
            "10 records: 1 still life, 3 oscillators, 3 spaceships, 1 settles, 1 dies, 1 error; 4 distinct apgcodes.");
  // The periods of objects with a cycle from generation 0: not the settler's.
  EXPECT_EQ(between(page, "<p id=\"periods\">", "</p>"),
            "Periods 1 to 15; the longest: <button type=\"button\" class=\"to\" data-period=\"15\">15</button> (1), "
            "<button type=\"button\" class=\"to\" data-period=\"4\">4</button> (3), "
            "<button type=\"button\" class=\"to\" data-period=\"2\">2</button> (2), "
            "<button type=\"button\" class=\"to\" data-period=\"1\">1</button> (1).");
  EXPECT_EQ(between(page, "<p id=\"shares\">", "</p>"),
            "Shared apgcodes, most records first: "
            "<button type=\"button\" class=\"to\" data-apgcode=\"xp2_7\">xp2_7</button> (3), "
            "<button type=\"button\" class=\"to\" data-apgcode=\"xq4_153\">xq4_153</button> (3).");
  EXPECT_EQ(between(pageOf({records[2], records[3]}), "<p id=\"shares\">", "</p>"), "No two records share an apgcode.");
  // Objects are the same under the same rule only, and ov_ codes never.
  CensusRecord life = records[2], highLife = records[2], large = records[3];
  life.fields["rule"] = "B3/S23";
  highLife.fields["rule"] = "B36/S23";
  large.fields["apgcode"] = "ov_p360";
  const std::string apart = pageOf({life, highLife, large, large});
  EXPECT_EQ(between(apart, "<p id=\"kinds\">", "</p>"),
            "4 records: 2 still lifes, 2 oscillators; 4 distinct apgcodes.");
  EXPECT_EQ(between(apart, "<p id=\"shares\">", "</p>"), "No two records share an apgcode.");
  EXPECT_EQ(between(pageOf({life, life, highLife, highLife, highLife}), "<p id=\"shares\">", "</p>"),
            "Shared apgcodes, most records first: "
            "<button type=\"button\" class=\"to\" data-apgcode=\"xs4_33\" data-rule=\"B36/S23\">xs4_33 under "
            "B36/S23</button> (3), "
            "<button type=\"button\" class=\"to\" data-apgcode=\"xs4_33\" data-rule=\"B3/S23\">xs4_33 under "
            "B3/S23</button> (2).");
}

// Each bar's height is log(count + 1) over log(most + 1): a count of 1
// beside 856 stands at 0.30103 / 2.93298 = 0.103 of the height.
TEST(HtmlPage, ChartOnALogScale) {
  // 857 copies, the last of which gets another period: 856 records of period 2 and one of period
  // 856. The number 856 is thus a count in the first bar and a period in the second.
  std::vector<CensusRecord> records(857, blinkerRecord());
  records[856].fields["period"] = 856;
  std::string page = pageOf(records);
  EXPECT_NE(page.find("<button type=\"button\" data-lo=\"2\" data-hi=\"2\" style=\"--f:1.000\"><span class=\"c\">856"),
            std::string::npos);
  // The "<" after the 1 ends the number, so a count of 10 or 100 would not match.
  EXPECT_NE(page.find("data-lo=\"856\" data-hi=\"856\" style=\"--f:0.103\"><span class=\"c\">1<"), std::string::npos);
  // Ticks at 1, 10 and 100: log 2, log 11 and log 101 over log 857.
  EXPECT_EQ(occurrences(page, "<div class=\"axis\" aria-hidden=\"true\"><span style=\"--f:0.103\">1</span>"
                              "<span style=\"--f:0.355\">10</span><span style=\"--f:0.683\">100</span></div>"),
            1u);

  // Past 40 periods, groups: 1 to 10 each, then 11-12, 13-15, 16-20, 21-25,
  // 26-30, 31-40 (10 records, the most) and 41-50 (5: log 6 / log 11).
  records.clear();
  // One record for each period from 1 to 45, so a bar's count is the number of these periods in
  // its range.
  for (int p = 1; p <= 45; ++p) {
    records.push_back(blinkerRecord());
    records.back().fields["period"] = p;
  }
  page = pageOf(records);
  EXPECT_EQ(occurrences(page, "<li><button"), 10u + 7u);
  // Periods 13, 14 and 15 make 3 records: log 4 / log 11 = 1.386 / 2.398 = 0.578.
  EXPECT_NE(page.find("data-lo=\"13\" data-hi=\"15\" style=\"--f:0.578\"><span class=\"c\">3<"), std::string::npos);
  EXPECT_NE(page.find("data-lo=\"31\" data-hi=\"40\" style=\"--f:1.000\"><span class=\"c\">10<"), std::string::npos);
  EXPECT_NE(page.find("data-lo=\"41\" data-hi=\"50\" style=\"--f:0.747\"><span class=\"c\">5<"), std::string::npos);
}

// The pictures are placeholders sized for their region; the cells (with the
// #N name) and the map travel in the data block.
TEST(HtmlPage, PicturesAndCellsInTheData) {
  CensusRecord blinker = blinkerRecord();
  blinker.fields["name"] = "Blinker";
  blinker.rle = "x = 3, y = 1, rule = B3/S23\n3o!\n";
  blinker.mapPng = {'M', 'a', 'n', 'M', 'a'};
  blinker.mapLeft = -1;
  blinker.mapTop = -2;
  CensusRecord refused = makeRecord("big.rle", "error", {});
  const std::string page = pageOf({blinker, refused});
  const Table table = tableOf(page);
  // The region is 5 x 5 cells: 48 / 5 = 9 pixels a cell.
  EXPECT_EQ(table.rows[0].at("Map"),
            "<button type=\"button\" tabindex=\"-1\" class=\"pic\" data-pic=\"map\" style=\"--w:45px;--h:45px\" "
            "aria-label=\"period map of blinker.rle, period 2\"></button>");
  EXPECT_EQ(table.rows[0].at("Cycle"),
            "<button type=\"button\" tabindex=\"-1\" class=\"pic\" data-pic=\"cycle\" style=\"--w:45px;--h:45px\" "
            "aria-label=\"cycle of blinker.rle, period 2\"></button>");
  EXPECT_EQ(table.rows[1].at("Map"), "");
  EXPECT_EQ(table.rows[1].at("Cycle"), "");
  const Json data = Json::parse(between(page, "<script type=\"application/json\" id=\"data\">", "</script>"));
  EXPECT_EQ(data["records"][0][0],
            "#N Blinker\n#C examples/blinker.rle, object 0 at (0, 0)\nx = 3, y = 1, rule = B3/S23\n3o!\n");
  EXPECT_EQ(data["records"][0][1], "data:image/png;base64,TWFuTWE=");
  EXPECT_EQ(data["records"][0][2], -1);
  EXPECT_EQ(data["records"][0][3], -2);
  EXPECT_EQ(data["records"][1][0], "");
  EXPECT_EQ(data["records"][1][1], "");
}

// Known or new against the catalogues: a column shown only when the census
// had catalogues, the word its value to filter on, the name found after it.
TEST(HtmlPage, KnownColumnWhenCataloguesWereGiven) {
  EXPECT_EQ(occurrences(pageOf({blinkerRecord()}), "data-k=\"known\""), 0u);
  CensusRecord named = blinkerRecord();
  named.fields["known"] = true;
  named.fields["known_as"] = "<blinker>";
  named.fields["known_count"] = 1283;
  CensusRecord fresh = blinkerRecord();
  fresh.fields["known"] = false;
  CensusRecord none = makeRecord("big.rle", "error", {});
  const std::string page = pageOf({named, fresh, none});
  const Table table = tableOf(page);
  ASSERT_EQ(table.rows.size(), 3u);
  EXPECT_EQ(table.rows[0].at("Known"), "known <small>&lt;blinker&gt;</small>");
  EXPECT_EQ(table.rows[1].at("Known"), "new");
  EXPECT_EQ(table.rows[2].at("Known"), "");
  EXPECT_EQ(occurrences(page, "<td data-v=\"known\" title=\"1283 occurrences in the catalogue\">"), 1u);
  EXPECT_EQ(occurrences(page, "<td data-v=\"new\">"), 1u);
}

// The players step a rule that is not B/S by its MAP string, one per rule.
TEST(HtmlPage, RulesThatAreNotBirthSurvivalTravelAsMaps) {
  CensusRecord life = blinkerRecord();
  life.rle = "x = 3, y = 1, rule = B3/S23\n3o!\n";
  CensusRecord friends = blinkerRecord();
  friends.fields["rule"] = "B2-a/S12";
  friends.rle = "x = 3, y = 1, rule = B2-a/S12\n3o!\n";
  const std::string page = pageOf({life, friends, friends});
  const Json rules = Json::parse(between(page, "<script type=\"application/json\" id=\"data\">", "</script>"))["rules"];
  ASSERT_EQ(rules.size(), 1u);
  const std::string text = rules["B2-a/S12"];
  cyclomat::RuleMap map;
  ASSERT_TRUE(cyclomat::readMapRule(text, &map));
  // Neighbourhoods by their bits (NW 256, N 128, NE 64, W 32, the cell 16,
  // E 8, SW 4, S 2, SE 1): birth on N and S (2i) but not on N and NE (2a),
  // survival on one neighbour, not on none nor three.
  EXPECT_EQ(map.next[128 + 2], 1);
  EXPECT_EQ(map.next[128 + 64], 0);
  EXPECT_EQ(map.next[16 + 1], 1);
  EXPECT_EQ(map.next[16], 0);
  EXPECT_EQ(map.next[16 + 128 + 8 + 2], 0);
  CensusRecord mapped = friends;
  mapped.fields["rule"] = text;
  const std::string again = pageOf({mapped});
  EXPECT_EQ(Json::parse(between(again, "<script type=\"application/json\" id=\"data\">", "</script>"))["rules"],
            Json({{text, text}}));
}

// A mixed period is marked in the period's cell.
TEST(HtmlPage, MixedPeriod) {
  CensusRecord mixed = blinkerRecord();
  mixed.fields["period"] = 6;
  mixed.fields["mixed"] = true;
  // No cell has period 6 itself: cells of periods 3 and 2 come round together only every 6
  // generations, which is what makes the period mixed.
  mixed.fields["cell_periods"] = {{{"period", 3}, {"count", 64}}, {{"period", 2}, {"count", 4}},
                                  {{"period", 1}, {"count", 25}}};
  const std::string page = pageOf({mixed});
  EXPECT_EQ(tableOf(page).rows[0].at("Period"), "6 <small>mixed</small>");
  EXPECT_EQ(hiddenFiguresOf(page)[0].at("Cell periods"), "3:64 2:4 1:25");
}

}  // namespace
}  // namespace cyclomat_test

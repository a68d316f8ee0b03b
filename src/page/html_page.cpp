// Census page: the head with the page's style and the rules that the column
// table makes, the header, summary and chart, the colour key, the table, then
// the records' cells and maps as one data block and the page's script. The
// style and the script are sources of their own (page_style.css,
// page_script.js), built in as page_assets.h.
#include "page/html_page.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>

#include "census/census_output.h"
#include "census/census_stamps.h"
#include "identify/object_identity.h"
#include "pattern/map_rule_text.h"
#include "pattern/rule_reading.h"
#include "page/page_assets.h"
#include "page/page_columns.h"
#include "page/page_summary.h"
#include "page/page_text.h"
#include "periodmap/period_map.h"

namespace cyclomat {

namespace {

// Rows come in groups, each a tbody of its own: the page's style leaves a
// group out of layout until it comes near the view, and the script lays the
// others out a few at a time, so that a large page loads and sorts quickly.
constexpr size_t kRowGroup = 100;

// The columns shown at first, or the others, in table order.
std::vector<Column> columnsShown(const std::vector<Column>& columns, bool shown) {
  std::vector<Column> list;
  for (const Column& column : columns) {
    if (column.shown == shown) list.push_back(column);
  }
  return list;
}

// The longest folder, with its "/", that holds every record's file.
std::string commonFolder(const std::vector<CensusRecord>& records) {
  bool first = true;
  std::string common;
  for (const CensusRecord& record : records) {
    const std::string file = textOf(fieldOf(record, "file"));
    const size_t slash = file.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : file.substr(0, slash + 1);
    if (first) {
      common = folder;
      first = false;
      continue;
    }
    size_t same = 0;
    while (same < common.size() && same < folder.size() && common[same] == folder[same]) ++same;
    const size_t end = same == 0 ? std::string::npos : common.rfind('/', same - 1);
    common.resize(end == std::string::npos ? 0 : end + 1);
    if (common.empty()) break;
  }
  return common;
}

std::string baseNameOf(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  return slash == std::string::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

// "cyclomat census: Oscillators", naming up to three inputs.
std::string titleOf(const HtmlPageOptions& options) {
  std::string title = "cyclomat census";
  const size_t count = options.inputs.size();
  for (size_t i = 0; i < count && i < 3; ++i) title += (i == 0 ? ": " : ", ") + baseNameOf(options.inputs[i]);
  if (count > 3) title += " and " + std::to_string(count - 3) + " more";
  return title;
}

// A column's width in the grid of a row, on screen and, as a share of the
// paper's width, in print (its em or px figure as fractions).
std::string printWidth(const Column& column) {
  const std::string width = column.width;
  double figure = atof(width.c_str());
  if (width.find("px") != std::string::npos) figure /= 14;
  return "minmax(0," + formatted("%g", figure) + "fr)";
}

// The rules that the column table makes for the columns shown at first:
// their widths in the grid of a row, right-aligned numbers, and the labels
// of a row shown as a card on a narrow screen. The script writes the same
// for the columns it adds.
void appendColumnStyle(std::string* out, const std::vector<Column>& columns) {
  std::string numeric;
  std::string labels;
  std::string widths;
  std::string printed;
  int position = 0;
  for (const Column& column : columnsShown(columns, true)) {
    const std::string child = ":nth-child(" + std::to_string(++position) + ")";
    if (isNumeric(column)) numeric += std::string(numeric.empty() ? "" : ",") + "#census td" + child;
    labels += "#census td" + child + "::before{content:\"" + column.header + "\"}";
    widths += std::string(widths.empty() ? "" : " ") + column.width;
    printed += std::string(printed.empty() ? "" : " ") + printWidth(column);
  }
  *out += "\n#census{--cols:" + widths + ";--print-cols:" + printed + "}\n";
  *out += numeric + "{text-align:right;white-space:nowrap;overflow-wrap:normal}\n";
  *out += "@media (max-width:40em){" + labels + "}\n";
}

void appendHead(std::string* out, const HtmlPageOptions& options, const std::vector<Column>& columns) {
  *out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
          "<meta name=\"color-scheme\" content=\"light dark\">\n<title>";
  appendEscaped(out, titleOf(options));
  *out += "</title>\n<style>";
  *out += kPageStyle;
  appendColumnStyle(out, columns);
  *out += "</style>\n</head>\n<body>\n";
  // The first tab stop: past the summary's and the chart's buttons.
  *out += "<a id=\"skip\" class=\"skip\" href=\"#box\">Skip to the table</a>\n";
}

void appendHeader(std::string* out, const std::vector<CensusRecord>& records, const HtmlPageOptions& options,
                  const std::string& folder) {
  std::set<std::string> files;
  for (const CensusRecord& record : records) files.insert(textOf(fieldOf(record, "file")));
  *out += "<header>\n<h1>Census of " + std::to_string(records.size()) +
          (records.size() == 1 ? " record" : " records") + " in " + std::to_string(files.size()) +
          (files.size() == 1 ? " file" : " files") + "</h1>\n<dl class=\"meta\">";
  if (!folder.empty()) {
    *out += "<div><dt>Folder</dt><dd><code>";
    appendEscaped(out, folder);
    *out += "</code> (file names below are relative to it)</dd></div>";
  }
  if (!options.inputs.empty()) {
    *out += "<div><dt>Inputs</dt><dd>";
    for (size_t i = 0; i < options.inputs.size(); ++i) {
      *out += i == 0 ? "<code>" : ", <code>";
      appendEscaped(out, options.inputs[i]);
      *out += "</code>";
    }
    *out += "</dd></div>";
  }
  if (!options.commandLine.empty()) {
    *out += "<div><dt>Command</dt><dd><code>";
    appendEscaped(out, options.commandLine);
    *out += "</code></dd></div>";
  }
  if (!options.date.empty() || !options.version.empty()) {
    *out += "<div><dt>Made</dt><dd>";
    appendEscaped(out, options.date);
    if (!options.version.empty()) {
      *out += options.date.empty() ? "by " : " by ";
      *out += "cyclomat-census ";
      appendEscaped(out, options.version);
    }
    *out += "</dd></div>";
  }
  *out += "</dl>\n</header>\n";
}

// The map's colours: the fixed ones, then the table handed out to the other
// periods of each map, longest first. The palette of a map with every period
// from 2 to 9 present holds all of them, in order.
void appendColourKey(std::string* out) {
  constexpr int kKeyPeriod = 10;
  bool occurs[kKeyPeriod + 1];
  for (bool& flag : occurs) flag = true;
  PeriodPalette palette;
  buildPeriodPalette(kKeyPeriod, occurs, &palette);
  const auto swatch = [&](int period) {
    const MapColour& c = palette.colours[palette.entryOfPeriod[period]];
    return "<i class=\"sw\" style=\"background:rgb(" + std::to_string(c.red) + "," + std::to_string(c.green) + "," +
           std::to_string(c.blue) + ")\"></i>";
  };
  *out += "<details id=\"key\"><summary>Map colours</summary>\n<ul class=\"key\">";
  *out += "<li>" + swatch(0) + "never alive</li><li>" + swatch(1) + "period 1 (stator)</li><li>" +
          swatch(kKeyPeriod) + "the object&#39;s full period</li><li><i class=\"sw mark\"></i>alive in generation 0</li>";
  *out += "<li>other periods, longest first:";
  static const char* const kOrdinals[] = {"1st", "2nd", "3rd", "4th", "5th", "6th", "7th", "8th and later"};
  int ordinal = 0;
  for (int p = kKeyPeriod - 1; p >= 2; --p, ++ordinal) *out += std::string(" ") + swatch(p) + kOrdinals[ordinal];
  *out += "</li></ul>\n<p>The Cycle column plays one period: live cells in the colours of the map, on black.</p>"
          "</details>\n";
}

void appendTableHead(std::string* out, const std::vector<Column>& columns) {
  *out += "<div id=\"tools\" hidden></div>\n<noscript><p>Sorting, filtering, the pictures and the other columns "
          "need script.</p></noscript>\n<div id=\"box\">\n<table id=\"census\">\n<thead><tr>";
  for (const Column& column : columnsShown(columns, true)) {
    *out += std::string("<th data-k=\"") + column.key + "\" title=\"" + column.title + "\"";
    if (isPicture(column)) {
      *out += " class=\"p\">" + std::string(column.header) + "</th>";
      continue;
    }
    if (isNumeric(column)) *out += " class=\"n\"";
    *out += " aria-sort=\"none\">" + std::string(column.header) + "</th>";
  }
  *out += "</tr></thead>\n<tbody>\n";
}

// One row, of the columns shown at first; the end tags of rows and cells are
// left out, as HTML allows, to keep large pages small. The table is one tab
// stop: the script makes one row at a time reachable by Tab, and the arrow
// keys move between rows; the pictures and links of a row are in its detail.
void appendRow(std::string* out, const std::vector<Column>& columns, const CellContext& context, const CensusRecord& record,
               size_t index) {
  *out += "<tr id=\"";
  appendEscaped(out, anchorOf(context, record));
  *out += "\" tabindex=\"-1\" class=\"";
  appendEscaped(out, textOf(fieldOf(record, "status")));
  *out += "\">";
  for (const Column& column : columnsShown(columns, true)) appendCell(out, context, record, index, column);
  *out += "\n";
}

// The players step a B/S rule by its digits, which the RLE's header gives;
// any other rule of the records (isotropic, MAP) travels as its MAP string,
// by the rule text as the header writes it.
PageJson ruleMaps(const std::vector<CensusRecord>& records) {
  PageJson maps = PageJson::object();
  for (const CensusRecord& record : records) {
    const std::string rule = textOf(fieldOf(record, "rule"));
    if (record.rle.empty() || isBirthSurvivalText(rule) || maps.contains(rule)) continue;
    const RuleReading reading = readRuleText(rule);
    if (reading.notation == RuleNotation::Unread || reading.notation == RuleNotation::Invalid) continue;
    maps[rule] = mapRuleText(reading.map);
  }
  return maps;
}

// The column table, the rules' maps, the fields of a CSV row, then per
// record, in order: the RLE to copy (headed by its name and source), the map
// as a data URI, the map's place relative to the RLE's top left cell, the
// texts of the columns not shown at first, and its room and notes in a stamp
// collection (0 for a record that a collection leaves out). The records'
// JSON lines follow in a block of their own, read only for a download.
void appendData(PageWriter* page, const std::vector<Column>& pageColumns, const CellContext& context,
                const std::vector<CensusRecord>& records, int generations) {
  PageJson columns = PageJson::array();
  for (const Column& column : pageColumns) {
    columns.push_back({{"key", column.key}, {"header", column.header}, {"title", column.title},
                       {"width", column.width}, {"print", printWidth(column)}, {"numeric", isNumeric(column)},
                       {"shown", column.shown}});
  }
  page->text += "<script type=\"application/json\" id=\"data\">{\"columns\":";
  appendScriptJson(&page->text, columns);
  page->text += ",\"rules\":";
  appendScriptJson(&page->text, ruleMaps(records));
  // The kinds in the closing line's order and words, for the script's summary.
  PageJson kinds = PageJson::array();
  for (const KindWords& words : kKindWords) kinds.push_back({kindWord(words.name), words.one, words.many});
  page->text += ",\"kinds\":";
  appendScriptJson(&page->text, kinds);
  page->text += ",\"fields\":";
  appendScriptJson(&page->text, PageJson(std::vector<std::string>(kRecordFields, kRecordFields + kRecordFieldCount)));
  page->text += ",\"records\":[";
  const std::vector<Column> hidden = columnsShown(pageColumns, false);
  for (size_t i = 0; i < records.size() && page->ok; ++i) {
    const CensusRecord& record = records[i];
    if (i > 0) page->text += ",";
    PageJson entry = PageJson::array({"", "", record.mapLeft, record.mapTop, PageJson::array(), 0});
    if (!record.rle.empty()) entry[0] = headedRle(record);
    if (!record.mapPng.empty()) {
      std::string uri = "data:image/png;base64,";
      appendBase64(&uri, record.mapPng);
      entry[1] = uri;
    }
    for (const Column& column : hidden) entry[4].push_back(cellText(context, record, i, column));
    StampRoom room;
    if (stampRoomOf(record, generations, &room)) {
      entry[5] = PageJson::array({room.marginX, room.marginY});
      for (const std::string& note : room.notes) entry[5].push_back(note);
    }
    appendScriptJson(&page->text, entry);
    flushWhenLarge(page);
  }
  page->text += "]}</script>\n<script type=\"application/json\" id=\"lines\">[";
  for (size_t i = 0; i < records.size(); ++i) {
    if (i > 0) page->text += ",";
    appendScriptJson(&page->text, PageJson(jsonLine(records[i])));
    flushWhenLarge(page);
  }
  page->text += "]</script>\n";
}

bool needsQuotes(const std::string& word) {
  if (word.empty()) return true;
  for (char c : word) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string("-_./=,:+@%").find(c) != std::string::npos;
    if (!plain) return true;
  }
  return false;
}

}  // namespace

std::string shellCommandLine(int argc, char** argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    std::string word = argv[i];
    if (i == 0) word = baseNameOf(word);
    if (i > 0) line += " ";
    if (!needsQuotes(word)) {
      line += word;
      continue;
    }
    line += "'";
    for (char c : word) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += "'";
  }
  return line;
}

bool writeHtmlPage(FILE* out, const std::vector<CensusRecord>& records, const HtmlPageOptions& options) {
  PageWriter page = {out, "", true};
  CellContext context;
  context.commonFolder = commonFolder(records);
  context.identityCounts = identityCounts(records);
  context.split = options.split;
  const std::vector<Column> columns = pageColumns(records);
  appendHead(&page.text, options, columns);
  appendHeader(&page.text, records, options, context.commonFolder);
  appendSummary(&page.text, records);
  if (options.pictureLimit >= 0 && static_cast<long>(records.size()) > options.pictureLimit) {
    const std::string limit = std::to_string(options.pictureLimit);
    page.text += "<p class=\"note\">The census left out the pictures and the cells to copy once it knew of more "
                 "than " + limit + (options.pictureLimit == 1 ? " record" : " records") + " (--html-thumbnails " +
                 limit + ").</p>\n";
  }
  if (!records.empty()) {
    appendChart(&page.text, records);
    appendColourKey(&page.text);
    appendTableHead(&page.text, columns);
    // A write that failed ends the page there.
    for (size_t i = 0; i < records.size() && page.ok; ++i) {
      if (i > 0 && i % kRowGroup == 0) page.text += "</tbody>\n<tbody>\n";
      appendRow(&page.text, columns, context, records[i], i);
      flushWhenLarge(&page);
    }
    page.text += "</tbody>\n</table>\n</div>\n";
    appendData(&page, columns, context, records, options.generations);
    page.text += "<script>";
    page.text += kPageScript;
    page.text += "</script>\n";
  }
  page.text += "</body>\n</html>\n";
  flush(&page);
  if (fflush(out) != 0) page.ok = false;
  return page.ok && ferror(out) == 0;
}

}  // namespace cyclomat

// Census page: builds the page in a string, piece by piece (head, summary,
// colour key, table), and writes it out in large chunks. Every text that comes
// from a record goes through appendEscaped; the page's own markup, style and
// script are fixed.
#include "page/html_page.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "periodmap/period_map.h"

namespace cyclomat {

namespace {

using Json = nlohmann::ordered_json;

// Thumbnails fit in kThumbnailPixels and enlarged pictures in kLargePixels
// (CSS pixels, the larger side), at a whole number of pixels per cell
// whenever the region is small enough for that.
constexpr int kThumbnailPixels = 64;
constexpr int kLargePixels = 512;
// The period map shows at most this many cells on a side.
constexpr int kMapCellLimit = 800;
constexpr size_t kFlushBytes = 1 << 20;

// The page's style. The table is laid out as one grid per row, with the
// column widths written after this from the column table: a browser then lays
// out each row on its own and skips the rows off screen (content-visibility),
// where a table of thousands of rows would be laid out whole after every sort.
// Numeric columns are right-aligned by a rule written with the widths. The
// pictures keep square cells through pixelated scaling and grow in place when
// the hidden checkbox of their label is ticked by a click, without script.
const char kStyle[] = R"(
body{font:14px/1.4 system-ui,sans-serif;margin:1em 1.5em;color:#222;background:#fff}
h1{font-size:1.4em;margin:.2em 0}
h2{font-size:1.1em;margin:1em 0 .3em}
.chart{overflow-x:auto;margin:.5em 0}
.chart svg{font:10px system-ui,sans-serif}
.chart rect{fill:#5a7fb8}
.chart text{text-anchor:middle;fill:#222}
.key{list-style:none;padding:0;margin:0;display:flex;flex-wrap:wrap;gap:.3em 1.2em}
.sw{display:inline-block;width:.9em;height:.9em;border:1px solid #888;vertical-align:-.1em;margin-right:.25em}
.cp{white-space:nowrap}
.mark{box-shadow:inset 0 0 0 .22em #606060;background:#000}
#tools{margin:.8em 0 .4em}
#filter{width:22em}
#census{display:block;width:max-content;font-variant-numeric:tabular-nums}
#census thead,#census tbody{display:block}
#census thead{position:sticky;top:0;z-index:3;background:#eef1f5}
#census tr{display:grid;align-items:center;border-bottom:1px solid #ddd}
#census tbody tr{content-visibility:auto;contain-intrinsic-size:auto 24px}
#census tbody tr[hidden]{display:none}
#census th,#census td{display:block;padding:2px 6px;min-width:0;overflow-wrap:break-word}
#census th{text-align:left;font-weight:600;align-self:stretch}
#census.js th:not(.p){cursor:pointer}
#census.js th:not(.p):hover{background:#dde3ec}
#census th[aria-sort=ascending]::after{content:" \25B2"}
#census th[aria-sort=descending]::after{content:" \25BC"}
#census tbody tr:nth-child(even){background:#f7f8fa}
#census tbody tr:hover{background:#fff6d8}
#census tr.no_period td{color:#666}
#census tr.error td{color:#a00}
.pic{display:inline-block;vertical-align:middle}
.pic input{display:none}
.pic img{display:block;width:var(--w);height:var(--h);image-rendering:pixelated;cursor:zoom-in}
.pic input:checked+img{position:relative;z-index:2;width:var(--bw);height:var(--bh);cursor:zoom-out;
box-shadow:0 2px 12px rgba(0,0,0,.5)}
)";

// Sorting and filtering. Each column sorts on the cell's data-v when it has
// one, else on its text; numeric columns (class n) as numbers, the others by
// collation. Empty cells and n/a go last in either direction; ties keep the
// order of the records.
const char kScript[] = R"(
(function () {
  var table = document.getElementById('census');
  var body = table.tBodies[0];
  var rows = Array.prototype.slice.call(body.rows);
  var heads = table.tHead.rows[0].cells;
  var collator = new Intl.Collator(undefined, {numeric: true, sensitivity: 'base'});
  var sortedBy = -1, direction = 1, texts = null;
  table.classList.add('js');

  function sortKey(row, column, numeric) {
    var cell = row.cells[column];
    var value = cell.getAttribute('data-v');
    if (value === null) value = cell.textContent;
    if (!numeric) return value === '' ? null : value;
    var number = parseFloat(value);
    return isNaN(number) ? null : number;
  }

  function sortBy(column) {
    var numeric = heads[column].classList.contains('n');
    direction = sortedBy === column ? -direction : 1;
    sortedBy = column;
    var entries = rows.map(function (row, i) {
      return {key: sortKey(row, column, numeric), index: i, row: row};
    });
    entries.sort(function (a, b) {
      if (a.key === null || b.key === null) {
        if (a.key === b.key) return a.index - b.index;
        return a.key === null ? 1 : -1;
      }
      var order = numeric ? a.key - b.key : collator.compare(a.key, b.key);
      return order !== 0 ? order * direction : a.index - b.index;
    });
    var fragment = document.createDocumentFragment();
    entries.forEach(function (e) { fragment.appendChild(e.row); });
    body.appendChild(fragment);
    for (var c = 0; c < heads.length; ++c) heads[c].removeAttribute('aria-sort');
    heads[column].setAttribute('aria-sort', direction > 0 ? 'ascending' : 'descending');
  }

  table.tHead.addEventListener('click', function (event) {
    var head = event.target.closest('th');
    if (head && !head.classList.contains('p')) sortBy(head.cellIndex);
  });
  table.tHead.addEventListener('keydown', function (event) {
    var head = event.target.closest('th');
    if (head && event.key === 'Enter' && !head.classList.contains('p')) sortBy(head.cellIndex);
  });

  var filter = document.getElementById('filter');
  var shown = document.getElementById('shown');
  document.getElementById('tools').hidden = false;
  filter.addEventListener('input', function () {
    if (texts === null) {
      texts = rows.map(function (row) {
        return Array.prototype.map.call(row.cells, function (c) { return c.textContent; }).join('\t').toLowerCase();
      });
    }
    var words = filter.value.toLowerCase().split(/\s+/).filter(Boolean);
    var count = 0;
    rows.forEach(function (row, i) {
      var match = words.every(function (w) { return texts[i].indexOf(w) >= 0; });
      row.hidden = !match;
      if (match) ++count;
    });
    shown.textContent = words.length ? count + ' of ' + rows.length + ' rows' : '';
  });
})();
)";

enum CellFormat {
  kIndexCell,      // the record's place in the input order, from 1
  kTextCell,
  kIntegerCell,
  kDecimalCell,    // two decimals, as the report prints averages
  kPercentCell,    // a ratio as a percentage with two decimals
  kPeriodCell,     // the period, marked when it is mixed
  kCellPeriodsCell,
  kBoxCell,        // width x height, sorted by area
  kRuleRangeCell,
  kMapCell,
  kCycleCell,
};

struct Column {
  const char* header;
  const char* width;  // of the column in the grid of each row
  const char* title;  // what the header's tooltip says
  CellFormat format;
  const char* field;
  // Percentages are computed as the report computes them, numerator times
  // 100 over denominator, so that they round the same way; without a
  // numerator field it is the ratio times the denominator, a cell count.
  const char* numerator;
  const char* denominator;
};

const Column kColumns[] = {
    {"#", "3.5em", "record, in input order", kIndexCell, nullptr, nullptr, nullptr},
    {"File", "17em", "input file", kTextCell, "file", nullptr, nullptr},
    {"Obj", "3em", "object in the file, from 0", kIntegerCell, "object", nullptr, nullptr},
    {"x", "4em", "left column of the object in the file", kIntegerCell, "x", nullptr, nullptr},
    {"y", "4em", "top row of the object in the file", kIntegerCell, "y", nullptr, nullptr},
    {"Map", "78px", "period map; click to enlarge", kMapCell, nullptr, nullptr, nullptr},
    {"Cycle", "78px", "one full cycle; click to enlarge", kCycleCell, nullptr, nullptr, nullptr},
    {"Period", "5.5em", "period (the least common multiple when mixed)", kPeriodCell, "period", nullptr, nullptr},
    {"Mod", "3.5em", "mod: least generation equal to the first up to a symmetry and a shift", kIntegerCell, "mod",
     nullptr, nullptr},
    {"Cell periods", "13em", "period:count of the cells, in the colours of the map", kCellPeriodsCell, "cell_periods",
     nullptr, nullptr},
    {"Pop min", "4.5em", "least population", kIntegerCell, "population_min", nullptr, nullptr},
    {"Pop max", "4.5em", "greatest population", kIntegerCell, "population_max", nullptr, nullptr},
    {"Pop avg", "5em", "average population", kDecimalCell, "population_avg", nullptr, nullptr},
    {"Rotor", "4.5em", "cells that change", kIntegerCell, "rotor", nullptr, nullptr},
    {"Stator", "4.5em", "cells alive throughout", kIntegerCell, "stator", nullptr, nullptr},
    {"Volatility", "6.5em", "rotor / active cells", kPercentCell, "volatility", "rotor", "active"},
    {"Strict vol.", "6.5em", "cells of the full period / active cells", kPercentCell, "strict_volatility", nullptr,
     "active"},
    {"Heat min", "4.5em", "fewest cells changing in a generation", kIntegerCell, "heat_min", nullptr, nullptr},
    {"Heat max", "4.5em", "most cells changing in a generation", kIntegerCell, "heat_max", nullptr, nullptr},
    {"Heat avg", "5em", "average cells changing per generation", kDecimalCell, "heat_avg", nullptr, nullptr},
    {"Temp.", "6.5em", "average heat / active cells", kPercentCell, "temperature", "heat_avg", "active"},
    {"Rotor temp.", "6.5em", "average heat / rotor cells", kPercentCell, "rotor_temperature", "heat_avg", "rotor"},
    {"Box", "6.5em", "bounding box of the cycle", kBoxCell, "box_area", nullptr, nullptr},
    {"Rule", "8.5em", "rule of the file", kTextCell, "rule", nullptr, nullptr},
    {"Rule range", "15em", "the rules under which the cycle runs the same", kRuleRangeCell, "rule_min", nullptr,
     nullptr},
    {"Status", "6em", "ok, no_period or error", kTextCell, "status", nullptr, nullptr},
    {"Message", "20em", "what cyclomat printed for a refused file", kTextCell, "message", nullptr, nullptr},
};

bool isPicture(const Column& column) { return column.format == kMapCell || column.format == kCycleCell; }

bool isNumeric(const Column& column) {
  switch (column.format) {
    case kIndexCell:
    case kIntegerCell:
    case kDecimalCell:
    case kPercentCell:
    case kPeriodCell:
    case kBoxCell:
      return true;
    default:
      return false;
  }
}

// The page text, written out whenever it grows past kFlushBytes.
struct PageWriter {
  FILE* out;
  std::string text;
  bool ok;
};

void flush(PageWriter* page) {
  if (!page->text.empty() && fwrite(page->text.data(), 1, page->text.size(), page->out) != page->text.size()) {
    page->ok = false;
  }
  page->text.clear();
}

void appendEscaped(std::string* out, const std::string& text) {
  for (char c : text) {
    switch (c) {
      case '&': *out += "&amp;"; break;
      case '<': *out += "&lt;"; break;
      case '>': *out += "&gt;"; break;
      case '"': *out += "&quot;"; break;
      case '\'': *out += "&#39;"; break;
      default: *out += c;
    }
  }
}

// Standard base64 with padding: no library linked here offers it.
void appendBase64(std::string* out, const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const size_t n = bytes.size();
  out->reserve(out->size() + (n + 2) / 3 * 4);
  for (size_t i = 0; i < n; i += 3) {
    uint32_t group = static_cast<uint32_t>(bytes[i]) << 16;
    if (i + 1 < n) group |= static_cast<uint32_t>(bytes[i + 1]) << 8;
    if (i + 2 < n) group |= bytes[i + 2];
    *out += kDigits[group >> 18];
    *out += kDigits[(group >> 12) & 63];
    *out += i + 1 < n ? kDigits[(group >> 6) & 63] : '=';
    *out += i + 2 < n ? kDigits[group & 63] : '=';
  }
}

const Json& nullJson() {
  static const Json kNull;
  return kNull;
}

const Json& fieldOf(const CensusRecord& record, const char* name) {
  auto it = record.fields.find(name);
  return it == record.fields.end() ? nullJson() : *it;
}

std::string textOf(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "";
  return value.dump();
}

bool isOk(const CensusRecord& record) {
  const Json& status = fieldOf(record, "status");
  return status.is_string() && status.get<std::string>() == "ok";
}

std::string formatted(const char* format, double value) {
  char text[64];
  snprintf(text, sizeof text, format, value);
  return text;
}

std::string colourHex(const MapColour& c) {
  char text[8];
  snprintf(text, sizeof text, "#%02x%02x%02x", c.red & 255, c.green & 255, c.blue & 255);
  return text;
}

void appendSwatch(std::string* out, const MapColour& colour) {
  *out += "<i class=\"sw\" style=\"background:" + colourHex(colour) + "\"></i>";
}

// The text of a percentage cell, or empty when the record has no such figure.
std::string percentText(const CensusRecord& record, const Column& column) {
  const Json& ratio = fieldOf(record, column.field);
  const Json& denominator = fieldOf(record, column.denominator);
  if (!ratio.is_number()) return "";
  if (!denominator.is_number() || denominator.get<double>() <= 0) return formatted("%.2f%%", ratio.get<double>() * 100);
  double below = denominator.get<double>();
  double above = column.numerator != nullptr && fieldOf(record, column.numerator).is_number()
                     ? fieldOf(record, column.numerator).get<double>()
                     : std::round(ratio.get<double>() * below);
  return formatted("%.2f%%", above * 100.0 / below);
}

// period:count of each cell period, each with the colour that the record's
// own map gives it (the palette depends on which periods occur).
void appendCellPeriods(std::string* out, const CensusRecord& record) {
  const Json& list = fieldOf(record, "cell_periods");
  const Json& period = fieldOf(record, "period");
  if (!list.is_array() || !period.is_number_integer()) return;
  const int full = period.get<int>();
  if (full < 1 || full > kMaxGenerations) return;
  bool occurs[kMaxGenerations + 1] = {};
  for (const Json& entry : list) {
    int p = entry.value("period", 0);
    if (p >= 1 && p <= full) occurs[p] = true;
  }
  PeriodPalette palette;
  buildPeriodPalette(full, occurs, &palette);
  const char* separator = "";
  for (const Json& entry : list) {
    int p = entry.value("period", 0);
    if (p < 1 || p > full) continue;
    *out += separator;
    separator = " ";
    *out += "<span class=\"cp\">";
    appendSwatch(out, palette.colours[palette.entryOfPeriod[p]]);
    *out += std::to_string(p) + ":" + std::to_string(entry.value("count", 0)) + "</span>";
  }
}

// The cells of the map's region (the box and its frame), from the record.
struct PictureSize {
  int columns;
  int rows;
};

bool pictureSize(const CensusRecord& record, PictureSize* size) {
  const Json& width = fieldOf(record, "box_width");
  const Json& height = fieldOf(record, "box_height");
  if (!width.is_number_integer() || !height.is_number_integer()) return false;
  size->columns = std::min(width.get<int>() + 2, kMapCellLimit);
  size->rows = std::min(height.get<int>() + 2, kMapCellLimit);
  return size->columns > 0 && size->rows > 0;
}

// Side in CSS pixels of `cells` cells when the larger side has `largest`
// cells and must fit in `pixels`: whole pixels per cell when possible.
int displayPixels(int cells, int largest, int pixels) {
  int perCell = pixels / largest;
  if (perCell >= 1) return cells * perCell;
  return std::max(1, cells * pixels / largest);
}

void appendPicture(std::string* out, const CensusRecord& record, const std::vector<uint8_t>& bytes,
                   const char* mimeType, const char* alt) {
  PictureSize size;
  if (bytes.empty() || !pictureSize(record, &size)) return;
  const int largest = std::max(size.columns, size.rows);
  *out += "<label class=\"pic\" title=\"click to enlarge\" style=\"--w:" +
          std::to_string(displayPixels(size.columns, largest, kThumbnailPixels)) +
          "px;--h:" + std::to_string(displayPixels(size.rows, largest, kThumbnailPixels)) +
          "px;--bw:" + std::to_string(std::max(size.columns, displayPixels(size.columns, largest, kLargePixels))) +
          "px;--bh:" + std::to_string(std::max(size.rows, displayPixels(size.rows, largest, kLargePixels))) +
          "px\"><input type=\"checkbox\"><img alt=\"" + alt + "\" src=\"data:" + mimeType + ";base64,";
  appendBase64(out, bytes);
  *out += "\"></label>";
}

void appendCell(std::string* out, const CensusRecord& record, size_t index, const Column& column, bool pictures) {
  const Json& value = column.field != nullptr ? fieldOf(record, column.field) : nullJson();
  // An ok record says n/a where the report does; the others have no figures.
  const std::string none = isOk(record) ? "n/a" : "";
  switch (column.format) {
    case kIndexCell:
      *out += "<td>" + std::to_string(index + 1);
      return;
    case kTextCell:
      *out += "<td>";
      appendEscaped(out, textOf(value));
      return;
    case kIntegerCell:
      *out += "<td>" + (value.is_number() ? value.dump() : none);
      return;
    case kDecimalCell:
      *out += "<td>" + (value.is_number() ? formatted("%.2f", value.get<double>()) : none);
      return;
    case kPercentCell: {
      std::string text = percentText(record, column);
      if (text.empty()) {
        *out += "<td>" + none;
      } else {
        *out += "<td data-v=\"" + value.dump() + "\">" + text;
      }
      return;
    }
    case kPeriodCell: {
      *out += "<td>" + (value.is_number() ? value.dump() : none);
      const Json& mixed = fieldOf(record, "mixed");
      if (mixed.is_boolean() && mixed.get<bool>()) *out += " <small>mixed</small>";
      return;
    }
    case kCellPeriodsCell:
      *out += "<td>";
      appendCellPeriods(out, record);
      return;
    case kBoxCell: {
      const Json& width = fieldOf(record, "box_width");
      const Json& height = fieldOf(record, "box_height");
      if (!value.is_number() || !width.is_number() || !height.is_number()) {
        *out += "<td>" + none;
      } else {
        *out += "<td data-v=\"" + value.dump() + "\">" + width.dump() + " &#215; " + height.dump();
      }
      return;
    }
    case kRuleRangeCell: {
      *out += "<td>";
      std::string low = textOf(value);
      std::string high = textOf(fieldOf(record, "rule_max"));
      appendEscaped(out, low);
      if (!high.empty() && high != low) {
        *out += " &#8211; ";
        appendEscaped(out, high);
      }
      return;
    }
    case kMapCell:
      *out += "<td>";
      if (pictures) appendPicture(out, record, record.mapPng, "image/png", "period map");
      return;
    case kCycleCell:
      *out += "<td>";
      (void)pictures;
      return;
  }
}

void appendHead(std::string* out, const std::vector<CensusRecord>& records, bool pictures) {
  *out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
          "<title>cyclomat census: " + std::to_string(records.size()) + " objects</title>\n<style>";
  *out += kStyle;
  // The grid of every row, and right-aligned numeric columns, picked by
  // their position.
  std::string widths;
  std::string selectors;
  int position = 0;
  for (const Column& column : kColumns) {
    if (!pictures && isPicture(column)) continue;
    ++position;
    widths += std::string(widths.empty() ? "" : " ") + column.width;
    if (!isNumeric(column)) continue;
    if (!selectors.empty()) selectors += ",";
    const std::string child = ":nth-child(" + std::to_string(position) + ")";
    selectors += "#census td" + child + ",#census th" + child;
  }
  *out += "#census tr{grid-template-columns:" + widths + "}\n";
  *out += selectors + "{text-align:right}\n</style>\n</head>\n<body>\n";
}

struct Counts {
  size_t files;
  int ok;
  int noPeriod;
  int refused;
  std::map<int, int> objectsPerPeriod;
};

Counts countRecords(const std::vector<CensusRecord>& records) {
  Counts counts = {0, 0, 0, 0, {}};
  std::set<std::string> files;
  for (const CensusRecord& record : records) {
    files.insert(textOf(fieldOf(record, "file")));
    const std::string status = textOf(fieldOf(record, "status"));
    const Json& period = fieldOf(record, "period");
    if (status == "ok") {
      ++counts.ok;
      if (period.is_number_integer()) ++counts.objectsPerPeriod[period.get<int>()];
    } else if (status == "no_period") {
      ++counts.noPeriod;
    } else {
      ++counts.refused;
    }
  }
  counts.files = files.size();
  return counts;
}

// Bars of objects per period, one slot per period that occurs, in period order.
void appendChart(std::string* out, const std::map<int, int>& objectsPerPeriod) {
  if (objectsPerPeriod.empty()) return;
  constexpr int kSlot = 28;
  constexpr int kBar = 20;
  constexpr int kBarHeight = 120;
  constexpr int kTop = 14;
  constexpr int kBottom = 18;
  int most = 0;
  for (const auto& entry : objectsPerPeriod) most = std::max(most, entry.second);
  const int width = 8 + kSlot * static_cast<int>(objectsPerPeriod.size());
  const int height = kTop + kBarHeight + kBottom;
  *out += "<figure class=\"chart\"><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
          "\" height=\"" + std::to_string(height) + "\" role=\"img\" aria-label=\"objects per period\">";
  int slot = 0;
  for (const auto& entry : objectsPerPeriod) {
    const int barHeight = std::max(1, static_cast<int>(std::lround(static_cast<double>(kBarHeight) * entry.second / most)));
    const int x = 4 + slot * kSlot + (kSlot - kBar) / 2;
    const int centre = x + kBar / 2;
    const int top = kTop + kBarHeight - barHeight;
    const std::string period = std::to_string(entry.first);
    const std::string count = std::to_string(entry.second);
    *out += "<g><title>period " + period + ": " + count + (entry.second == 1 ? " object" : " objects") +
            "</title><rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(top) + "\" width=\"" +
            std::to_string(kBar) + "\" height=\"" + std::to_string(barHeight) + "\"/><text x=\"" +
            std::to_string(centre) + "\" y=\"" + std::to_string(top - 3) + "\">" + count + "</text><text x=\"" +
            std::to_string(centre) + "\" y=\"" + std::to_string(height - 5) + "\">" + period + "</text></g>";
    ++slot;
  }
  *out += "</svg><figcaption>Objects per period</figcaption></figure>\n";
}

void appendSummary(std::string* out, const std::vector<CensusRecord>& records, bool pictures, int limit) {
  const Counts counts = countRecords(records);
  *out += "<h1>Census of " + std::to_string(records.size()) + (records.size() == 1 ? " object" : " objects") +
          " in " + std::to_string(counts.files) + (counts.files == 1 ? " file" : " files") + "</h1>\n";
  *out += "<p class=\"counts\"><b>" + std::to_string(counts.ok) + "</b> ok, <b>" +
          std::to_string(counts.noPeriod) + "</b> no period, <b>" + std::to_string(counts.refused) +
          "</b> refused.";
  if (!pictures && !records.empty()) {
    *out += " No pictures: more than " + std::to_string(limit) + " records.";
  }
  *out += "</p>\n";
  appendChart(out, counts.objectsPerPeriod);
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
  const MapColour* colours = palette.colours;
  *out += "<h2>Map colours</h2>\n<ul class=\"key\">";
  *out += "<li>";
  appendSwatch(out, colours[palette.entryOfPeriod[0]]);
  *out += "never alive</li><li>";
  appendSwatch(out, colours[palette.entryOfPeriod[1]]);
  *out += "period 1 (stator)</li><li>";
  appendSwatch(out, colours[palette.entryOfPeriod[kKeyPeriod]]);
  *out += "the object&#39;s full period</li><li><i class=\"sw mark\"></i>alive in generation 0 (map only)</li>";
  *out += "<li>other periods, longest first:";
  static const char* const kOrdinals[] = {"1st", "2nd", "3rd", "4th", "5th", "6th", "7th", "8th and later"};
  int ordinal = 0;
  for (int p = kKeyPeriod - 1; p >= 2; --p, ++ordinal) {
    *out += " ";
    appendSwatch(out, colours[palette.entryOfPeriod[p]]);
    *out += kOrdinals[ordinal];
  }
  *out += "</li></ul>\n<p>The Cell periods column shows each object&#39;s periods in the colours of its map.</p>\n";
}

void appendTableHead(std::string* out, bool pictures) {
  *out += "<p id=\"tools\" hidden><label>Filter <input id=\"filter\" type=\"search\" "
          "placeholder=\"file, rule, status, any figure\"></label> <span id=\"shown\"></span></p>\n"
          "<noscript><p>Sorting and filtering need script.</p></noscript>\n"
          "<table id=\"census\">\n<thead><tr>";
  for (const Column& column : kColumns) {
    if (!pictures && isPicture(column)) continue;
    *out += "<th";
    if (isNumeric(column)) *out += " class=\"n\"";
    if (isPicture(column)) *out += " class=\"p\"";
    if (!isPicture(column)) *out += " tabindex=\"0\"";
    *out += std::string(" title=\"") + column.title + "\">" + column.header + "</th>";
  }
  *out += "</tr></thead>\n<tbody>\n";
}

// One row; the end tags of rows and cells are left out, as HTML allows, to
// keep large pages small.
void appendRow(std::string* out, const CensusRecord& record, size_t index, bool pictures) {
  *out += "<tr class=\"";
  appendEscaped(out, textOf(fieldOf(record, "status")));
  *out += "\">";
  for (const Column& column : kColumns) {
    if (!pictures && isPicture(column)) continue;
    appendCell(out, record, index, column, pictures);
  }
  *out += "\n";
}

}  // namespace

bool writeHtmlPage(FILE* out, const std::vector<CensusRecord>& records, const HtmlPageOptions& options) {
  PageWriter page = {out, "", true};
  const bool pictures = static_cast<long long>(records.size()) <= options.thumbnailLimit;
  appendHead(&page.text, records, pictures);
  appendSummary(&page.text, records, pictures, options.thumbnailLimit);
  appendColourKey(&page.text);
  appendTableHead(&page.text, pictures);
  for (size_t i = 0; i < records.size(); ++i) {
    appendRow(&page.text, records[i], i, pictures);
    if (page.text.size() >= kFlushBytes) flush(&page);
  }
  page.text += "</tbody>\n</table>\n<script>";
  page.text += kScript;
  page.text += "</script>\n</body>\n</html>\n";
  flush(&page);
  if (fflush(out) != 0) page.ok = false;
  return page.ok && ferror(out) == 0;
}

}  // namespace cyclomat

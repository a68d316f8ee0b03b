// Page columns: the column table and the cells, every text of a record
// escaped on the way in.
#include "page/page_columns.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "census/census_catalogue.h"
#include "page/page_summary.h"
#include "page/page_text.h"

namespace cyclomat {

const Column kColumns[] = {
    {"file", "File", "15em", "#N name and input file", kFileCell, "file", nullptr, nullptr, true},
    {"object", "Obj", "3.2em", "object in the file, from 0", kIntegerCell, "object", nullptr, nullptr, true},
    {"kind", "Kind", "6.5em", "still life, oscillator, spaceship, settles, dies, gun, puffer, rake, unknown or error",
     kKindCell, "kind", nullptr, nullptr, true},
    {"period", "Period", "5em", "period (the least common multiple when mixed)", kPeriodCell, "period", nullptr,
     nullptr, true},
    {"mod", "Mod", "3.5em", "mod: least generation equal to the first up to a symmetry and a shift", kIntegerCell,
     "mod", nullptr, nullptr, true},
    {"speed", "Speed", "5.5em", "speed of a spaceship, in c (cells per generation)", kSpeedCell, "speed", nullptr,
     nullptr, true},
    {"popmin", "Pop min", "4.2em", "least population", kIntegerCell, "population_min", nullptr, nullptr, true},
    {"popmax", "Pop max", "4.2em", "greatest population", kIntegerCell, "population_max", nullptr, nullptr, true},
    {"heat", "Heat", "5em", "average cells changing per generation", kDecimalCell, "heat_avg", nullptr, nullptr,
     true},
    {"volatility", "Volatility", "5.5em", "rotor / active cells", kPercentCell, "volatility", "rotor", "active", true},
    {"box", "Box", "6.5em", "bounding box of the cycle (of the largest phase of a spaceship)", kBoxCell, "box_area",
     nullptr, nullptr, true},
    {"apgcode", "apgcode", "10em", "the object's code on Catagolue; the link opens its page there", kApgcodeCell,
     "apgcode", nullptr, nullptr, true},
    {"shared", "Shared", "4em", "records of the same object: the same rule and apgcode", kSharedCell, "apgcode", nullptr, nullptr, true},
    {"known", "Known", "6.5em", "known or new against the catalogues given, with the name found there", kKnownCell,
     "known", nullptr, nullptr, false, true},
    {"map", "Map", "76px", "period map; opens the record", kMapCell, nullptr, nullptr, nullptr, true},
    {"cycle", "Cycle", "76px", "one period of the object, played; opens the record", kCycleCell, nullptr, nullptr,
     nullptr, true},
    {"index", "#", "3.5em", "record, in input order", kIndexCell, nullptr, nullptr, nullptr, false},
    {"name", "Name", "10em", "the #N line of a file analysed whole", kTextCell, "name", nullptr, nullptr, false},
    {"x", "x", "4em", "left column of the object in the file", kIntegerCell, "x", nullptr, nullptr, false},
    {"y", "y", "4em", "top row of the object in the file", kIntegerCell, "y", nullptr, nullptr, false},
    {"width", "Width", "4em", "width of the pattern or object as read", kIntegerCell, "width", nullptr, nullptr, false},
    {"height", "Height", "4em", "height of the pattern or object as read", kIntegerCell, "height", nullptr, nullptr,
     false},
    {"cells", "Cells", "4.5em", "live cells in generation 0", kIntegerCell, "cells", nullptr, nullptr, false},
    {"cellperiods", "Cell periods", "11em", "period:count of the cells, in the colours of the map", kCellPeriodsCell,
     "cell_periods", nullptr, nullptr, false},
    {"popavg", "Pop avg", "5em", "average population", kDecimalCell, "population_avg", nullptr, nullptr, false},
    {"rotor", "Rotor", "4.5em", "cells that change", kIntegerCell, "rotor", nullptr, nullptr, false},
    {"stator", "Stator", "4.5em", "cells alive throughout", kIntegerCell, "stator", nullptr, nullptr, false},
    {"active", "Active", "4.5em", "cells alive at some time", kIntegerCell, "active", nullptr, nullptr, false},
    {"strict", "Strict vol.", "5.5em", "cells of the full period / active cells", kPercentCell, "strict_volatility",
     nullptr, "active", false},
    {"heatmin", "Heat min", "4.5em", "fewest cells changing in a generation", kIntegerCell, "heat_min", nullptr,
     nullptr, false},
    {"heatmax", "Heat max", "4.5em", "most cells changing in a generation", kIntegerCell, "heat_max", nullptr, nullptr,
     false},
    {"temp", "Temp.", "5.5em", "average heat / active cells", kPercentCell, "temperature", "heat_avg", "active", false},
    {"rotortemp", "Rotor temp.", "5.5em", "average heat / rotor cells", kPercentCell, "rotor_temperature", "heat_avg",
     "rotor", false},
    {"transient", "Transient", "5em", "generations before the cycle begins", kIntegerCell, "transient", nullptr,
     nullptr, false},
    {"finalpop", "Final pop", "5em", "every cell when it settles, escaping ships included", kIntegerCell,
     "final_population", nullptr, nullptr, false},
    {"emits", "Emits", "14em", "the ships that escape (of one period for a gun or a rake)", kEmitsCell, "emits",
     nullptr, nullptr, false},
    {"dx", "dx", "3.5em", "displacement per period, to the right", kIntegerCell, "dx", nullptr, nullptr, false},
    {"dy", "dy", "3.5em", "displacement per period, downward", kIntegerCell, "dy", nullptr, nullptr, false},
    {"direction", "Direction", "7.5em", "orthogonal, diagonal or oblique", kTextCell, "direction", nullptr, nullptr,
     false},
    {"turn", "Mod turn", "7em", "the turn or reflection that maps generation 0 onto generation mod",
     kTextCell, "mod_transform", nullptr, nullptr, false},
    {"rule", "Rule", "7em", "rule of the file", kTextCell, "rule", nullptr, nullptr, false},
    {"rulerange", "Rule range", "13em", "the rules under which the cycle runs the same", kRuleRangeCell, "rule_min",
     "rule_max", nullptr, false},
    {"intrange", "INT range", "16em", "the isotropic rules under which the cycle runs the same", kRuleRangeCell,
     "int_rule_min", "int_rule_max", nullptr, false},
    {"status", "Status", "5em", "ok, no period or error: what cyclomat says of the object", kStatusCell, "status",
     nullptr, nullptr, false},
    {"message", "Message", "16em", "what cyclomat printed when it found no period or refused the file",
     kMessageCell, "message", nullptr, nullptr, false},
    {"warning", "Warning", "16em", "a caveat on the record's figures", kTextCell, "warning", nullptr, nullptr, false},
};
// Taken from the array itself, so that a new row needs no second edit.
const int kColumnCount = static_cast<int>(sizeof(kColumns) / sizeof(kColumns[0]));

std::vector<Column> pageColumns(const std::vector<CensusRecord>& records) {
  std::vector<Column> columns(kColumns, kColumns + kColumnCount);
  for (Column& column : columns) {
    if (!column.shownWhenPresent) continue;
    column.shown = std::any_of(records.begin(), records.end(),
                               [&](const CensusRecord& record) { return !fieldOf(record, column.field).is_null(); });
  }
  return columns;
}

namespace {

// The longer side of a picture on screen, in pixels; appendPicture scales the cells to fit it.
constexpr int kThumbnailPixels = 48;
// The map shows at most this many cells on a side, as cyclomat's does.
constexpr int kMapCellLimit = 800;
// appendCell adds the apgcode, a "/" and the rule as catagolueRule writes it.
constexpr char kCatagolue[] = "https://catagolue.hatsya.com/object/";

// The text of a percentage cell, or empty when the record has no such figure.
std::string percentText(const CensusRecord& record, const Column& column) {
  const PageJson& ratio = fieldOf(record, column.field);
  const PageJson& denominator = fieldOf(record, column.denominator);
  // An empty text tells appendCell that there is no figure, and it then writes n/a or nothing.
  if (!ratio.is_number()) return "";
  // Without a positive denominator there is nothing to recompute from, so the stored ratio is
  // printed as it is; this also keeps the division below from dividing by zero.
  if (!denominator.is_number() || denominator.get<double>() <= 0) return formatted("%.2f%%", ratio.get<double>() * 100);
  double below = denominator.get<double>();
  // With no numerator field the count is recovered by rounding to a whole cell. A stored ratio of
  // 0.667 over 3 cells gives 2.001, hence 2, and prints as 66.67% instead of 66.70%.
  double above = column.numerator != nullptr && fieldOf(record, column.numerator).is_number()
                     ? fieldOf(record, column.numerator).get<double>()
                     : std::round(ratio.get<double>() * below);
  return formatted("%.2f%%", above * 100.0 / below);
}

// period:count of each cell period, longest first.
void appendCellPeriods(std::string* out, const CensusRecord& record) {
  // The pairs come out in the array's own order, as in "3:12 1:4"; nothing here sorts them. A
  // record without the array leaves the cell empty.
  const PageJson& list = fieldOf(record, "cell_periods");
  if (!list.is_array()) return;
  const char* separator = "";
  for (const PageJson& entry : list) {
    *out += separator + std::to_string(entry.value("period", 0)) + ":" + std::to_string(entry.value("count", 0));
    separator = " ";
  }
}

// "6 × xq4_153 (c/4 diagonal)" for each group of ships, escaped.
void appendEmits(std::string* out, const CensusRecord& record) {
  const PageJson& list = fieldOf(record, "emits");
  if (!list.is_array()) return;
  const char* separator = "";
  for (const PageJson& entry : list) {
    *out += separator + std::to_string(entry.value("count", 0)) + " &#215; ";
    appendEscaped(out, entry.value("apgcode", "") + " (" + entry.value("speed", "") + " " +
                           entry.value("direction", "") + ")");
    separator = ", ";
  }
}

// Accepts only a value stored as an integer. A missing field, a text or a fraction gives
// `otherwise`, so callers can do arithmetic on the result without a check of their own.
int intOf(const CensusRecord& record, const char* name, int otherwise) {
  const PageJson& value = fieldOf(record, name);
  return value.is_number_integer() ? value.get<int>() : otherwise;
}

// "a/b/DRH.rle" gives "DRH.rle"; a name without a slash comes back whole.
std::string baseName(const std::string& file) {
  const size_t slash = file.rfind('/');
  return slash == std::string::npos ? file : file.substr(slash + 1);
}

// What a picture's text calls the record: "object 751 of DRH.rle" or the file.
std::string pictureLabel(const CellContext& context, const CensusRecord& record) {
  const std::string file = baseName(textOf(fieldOf(record, "file")));
  if (!context.split) return file;
  return "object " + textOf(fieldOf(record, "object")) + " of " + file;
}

// The type is tested before the value is taken as a string, so a record without a kind simply does
// not match.
bool isKind(const CensusRecord& record, const char* kind) {
  const PageJson& value = fieldOf(record, "kind");
  return value.is_string() && value.get<std::string>() == kind;
}

// A gun, puffer or rake grows: it is played for two periods on the plane.
bool grows(const CensusRecord& record) {
  return isKind(record, "gun") || isKind(record, "puffer") || isKind(record, "rake");
}

// A picture placeholder that the script fills with a canvas once its row
// comes into view; its size in cells is that of the map's region (the box
// and a frame of one cell), its side on screen at most kThumbnailPixels.
void appendPicture(std::string* out, const CellContext& context, const CensusRecord& record, const char* kind,
                   const std::string& what) {
  const bool growing = grows(record);
  // A growing object has no cycle's box: the pattern's, and the engine's
  // travel over the two periods played.
  int columns = std::min(intOf(record, growing ? "width" : "box_width", 0) + 2, kMapCellLimit);
  int rows = std::min(intOf(record, growing ? "height" : "box_height", 0) + 2, kMapCellLimit);
  if (isKind(record, "spaceship") || growing) {
    // It moves across the frame of what it plays.
    const int periods = growing ? 2 : 1;
    columns += periods * std::abs(intOf(record, "dx", 0));
    rows += periods * std::abs(intOf(record, "dy", 0));
  }
  const int largest = std::max(1, std::max(columns, rows));
  const auto side = [&](int cells) {
    const int perCell = kThumbnailPixels / largest;
    return std::max(1, perCell >= 1 ? cells * perCell : cells * kThumbnailPixels / largest);
  };
  *out += std::string("<button type=\"button\" tabindex=\"-1\" class=\"pic\" data-pic=\"") + kind + "\" style=\"--w:" +
          std::to_string(side(columns)) + "px;--h:" + std::to_string(side(rows)) + "px\" aria-label=\"";
  appendEscaped(out, what + " of " + pictureLabel(context, record));
  const PageJson& period = fieldOf(record, "period");
  if (period.is_number()) *out += ", period " + period.dump();
  if (isKind(record, "spaceship")) {
    *out += ", a ";
    appendEscaped(out, textOf(fieldOf(record, "speed")));
    *out += " spaceship";
  }
  *out += "\"></button>";
}

// The rule as Catagolue names it: lower case, without the "/".
std::string catagolueRule(const std::string& rule) {
  // "B3/S23" becomes "b3s23". Only the ASCII capitals are changed, so the result does not depend
  // on the locale.
  std::string name;
  for (char c : rule) {
    if (c == '/') continue;
    name += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return name;
}

// The message, and for a file too large to read whole the way to read it.
void appendMessage(std::string* out, const CellContext& context, const CensusRecord& record) {
  const std::string message = textOf(fieldOf(record, "message"));
  appendEscaped(out, message);
  // A prefix test: rfind from position 0 can match only at the start. The words must equal the
  // start of the message exactly, so rewording that message means changing them here too. Once the
  // census has split the files, the advice would be pointless and is left out.
  if (!context.split && message.rfind("Pattern too large", 0) == 0) {
    *out += " <span class=\"hint\">With --split the census reads the objects of such a file one by one.</span>";
  }
}

void appendFileCell(std::string* out, const CellContext& context, const CensusRecord& record) {
  const std::string file = shownFile(context, record);
  *out += "<td";
  // The tooltip is added only when the bytes are not valid UTF-8. Like every attribute written
  // here it must hold no ">", because cellText takes the first one as the end of the tag.
  if (!isUtf8(file)) *out += " title=\"the name holds bytes that are not UTF-8, shown as \\xHH\"";
  *out += ">";
  const PageJson& name = fieldOf(record, "name");
  // An empty name counts as none, so no empty bold element is written before the file.
  if (name.is_string() && !name.get<std::string>().empty()) {
    *out += "<b>";
    appendEscaped(out, name.get<std::string>());
    *out += "</b> ";
  }
  *out += "<span class=\"f\">";
  appendEscaped(out, file);
  *out += "</span>";
  // What a reader must not miss stays under the name: the refusal, or the
  // caveat on the figures.
  const std::string status = textOf(fieldOf(record, "status"));
  // An error comes before a warning: a record with both shows only its message here, and the
  // warning column still has the other.
  if (status == "error") {
    *out += " <small class=\"why\">";
    appendMessage(out, context, record);
    *out += "</small>";
  } else if (fieldOf(record, "warning").is_string()) {
    *out += " <small class=\"warn\">";
    appendEscaped(out, textOf(fieldOf(record, "warning")));
    *out += "</small>";
  }
}

}  // namespace

// The formats that appendCell fills through appendPicture, with a button for the script instead of
// text.
bool isPicture(const Column& column) { return column.format == kMapCell || column.format == kCycleCell; }

// True for the formats whose cell stands for one number, even where its text holds more, as with a
// box or a mixed period. Cell periods and rule ranges list several figures and count as text. A
// new format falls under the default until it is listed here.
bool isNumeric(const Column& column) {
  switch (column.format) {
    case kIndexCell:
    case kIntegerCell:
    case kDecimalCell:
    case kPercentCell:
    case kPeriodCell:
    case kBoxCell:
    case kSpeedCell:
    case kSharedCell:
      return true;
    default:
      return false;
  }
}

std::string shownFile(const CellContext& context, const CensusRecord& record) {
  const std::string file = textOf(fieldOf(record, "file"));
  // The folder ends in its "/", so the match covers whole folder names: "in/" is cut from
  // "in/DRH.rle" but not from "input/DRH.rle". A file outside the folder keeps its full name.
  if (!context.commonFolder.empty() && file.compare(0, context.commonFolder.size(), context.commonFolder) == 0) {
    return file.substr(context.commonFolder.size());
  }
  return file;
}

// For example "DRH.rle:751". It follows the common folder, so the same record gets another anchor
// when the inputs share a different folder. The text is not escaped; a caller that puts it into
// markup has to do that.
std::string anchorOf(const CellContext& context, const CensusRecord& record) {
  return shownFile(context, record) + ":" + textOf(fieldOf(record, "object"));
}

// Only still_life needs rewording; any other kind, even one not known here, passes through
// unchanged.
std::string kindWord(const std::string& kind) {
  if (kind == "still_life") return "still life";
  return kind;
}

// Only no_period is reworded; other statuses pass through.
std::string statusWord(const std::string& status) {
  if (status == "no_period") return "no period";
  return status;
}

void appendCell(std::string* out, const CellContext& context, const CensusRecord& record, size_t index,
                const Column& column) {
  const PageJson& value = column.field != nullptr ? fieldOf(record, column.field) : fieldOf(record, "");
  // An ok record says n/a where the report does; the others have no figures.
  const std::string none = isOk(record) ? "n/a" : "";
  switch (column.format) {
    case kIndexCell:
      *out += "<td>" + std::to_string(index + 1);
      return;
    case kFileCell:
      appendFileCell(out, context, record);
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
      const PageJson& mixed = fieldOf(record, "mixed");
      if (mixed.is_boolean() && mixed.get<bool>()) *out += " <small>mixed</small>";
      return;
    }
    case kCellPeriodsCell:
      *out += "<td>";
      appendCellPeriods(out, record);
      return;
    case kEmitsCell:
      *out += "<td>";
      appendEmits(out, record);
      return;
    case kBoxCell: {
      const PageJson& width = fieldOf(record, "box_width");
      const PageJson& height = fieldOf(record, "box_height");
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
      std::string high = textOf(fieldOf(record, column.numerator));
      appendEscaped(out, low);
      if (!high.empty() && high != low) {
        *out += " &#8211; ";
        appendEscaped(out, high);
      }
      return;
    }
    case kKindCell: {
      const std::string status = textOf(fieldOf(record, "status"));
      *out += "<td>";
      appendEscaped(out, value.is_string() ? kindWord(value.get<std::string>()) : status == "error" ? "error" : "");
      return;
    }
    case kSpeedCell: {
      const int period = intOf(record, "period", 0);
      if (!value.is_string() || period <= 0) {
        *out += "<td>";
        return;
      }
      const int cells = std::max(std::abs(intOf(record, "dx", 0)), std::abs(intOf(record, "dy", 0)));
      *out += "<td data-v=\"" + formatted("%.9g", static_cast<double>(cells) / period) + "\">";
      appendEscaped(out, value.get<std::string>());
      // As the field writes it: "c/4 d", "c/2 o"; an oblique speed names
      // its own direction, "(2,1)c/6".
      const std::string direction = textOf(fieldOf(record, "direction"));
      if (direction == "diagonal" || direction == "orthogonal") {
        *out += " <abbr title=\"" + direction + "\">" + direction.substr(0, 1) + "</abbr>";
      }
      return;
    }
    case kApgcodeCell: {
      *out += "<td>";
      if (!value.is_string()) return;
      // An ov_ code is a class, not an object, and Catagolue names no MAP
      // rule: neither has a page there.
      const std::string rule = textOf(fieldOf(record, "rule"));
      if (isOversizedCode(value.get<std::string>()) || rule.compare(0, 3, "MAP") == 0) {
        appendEscaped(out, value.get<std::string>());
        return;
      }
      *out += "<a tabindex=\"-1\" href=\"";
      appendEscaped(out, kCatagolue + value.get<std::string>() + "/" + catagolueRule(rule));
      *out += "\" title=\"";
      appendEscaped(out, value.get<std::string>());
      *out += "\">";
      appendEscaped(out, value.get<std::string>());
      *out += "</a>";
      return;
    }
    case kSharedCell: {
      *out += "<td>";
      if (!value.is_string()) return;
      auto it = context.identityCounts.find(identityKey(record));
      if (it != context.identityCounts.end()) *out += std::to_string(it->second);
      return;
    }
    case kKnownCell: {
      // The value to filter and sort on is the word; the name and the
      // occurrences found with it follow.
      if (!value.is_boolean()) {
        *out += "<td>";
        return;
      }
      const std::string word = value.get<bool>() ? "known" : "new";
      const PageJson& count = fieldOf(record, "known_count");
      *out += "<td data-v=\"" + word + "\"";
      if (count.is_number()) *out += " title=\"" + count.dump() + " occurrences in the catalogue\"";
      *out += ">" + word;
      if (fieldOf(record, "known_as").is_string()) {
        *out += " <small>";
        appendEscaped(out, textOf(fieldOf(record, "known_as")));
        *out += "</small>";
      }
      return;
    }
    case kStatusCell:
      *out += "<td>";
      appendEscaped(out, statusWord(textOf(value)));
      return;
    case kMessageCell:
      *out += "<td>";
      appendMessage(out, context, record);
      return;
    case kMapCell:
      *out += "<td>";
      if (!record.mapPng.empty()) appendPicture(out, context, record, "map", "period map");
      return;
    case kCycleCell:
      *out += "<td>";
      if (!record.rle.empty() && (!record.mapPng.empty() || isKind(record, "spaceship") || grows(record))) {
        appendPicture(out, context, record, "cycle", grows(record) ? "two periods" : "cycle");
      }
      return;
  }
}

// Gets the text by writing the cell with appendCell and taking the markup off again, so both forms
// of a cell agree without a second switch over the formats.
std::string cellText(const CellContext& context, const CensusRecord& record, size_t index, const Column& column) {
  std::string markup;
  appendCell(&markup, context, record, index, column);
  // The page's own markup holds no ">" inside a tag, and only these references.
  static const std::pair<const char*, const char*> kReferences[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&#215;", "\u00d7"},
      {"&#8211;", "\u2013"}};
  std::string text;
  for (size_t i = 0; i < markup.size();) {
    if (markup[i] == '<') {
      // Goes on after the tag's end, so attributes such as title and data-v leave nothing in the
      // text.
      i = markup.find('>', i) + 1;
      continue;
    }
    bool replaced = false;
    if (markup[i] == '&') {
      for (const auto& reference : kReferences) {
        const size_t length = strlen(reference.first);
        if (markup.compare(i, length, reference.first) == 0) {
          text += reference.second;
          // Steps past the whole reference, so that its result is not read again: "&amp;lt;" gives
          // the text "&lt;", not "<".
          i += length;
          replaced = true;
          break;
        }
      }
    }
    // Single bytes are enough even for UTF-8, because "<" and "&" never occur inside a longer
    // sequence.
    if (!replaced) text += markup[i++];
  }
  return text;
}

}  // namespace cyclomat

// Census stamps: each record's cells read back from its own RLE, placed by a
// simple row layout and written with the object text writer.
#include "census/census_stamps.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "census/census_output.h"
#include "plane/object_text.h"

namespace cyclomat {

namespace {

using nlohmann::ordered_json;

constexpr int kStampGap = 10;
constexpr int kRowWidth = 2000;
// Pattern readers take lines of a few hundred bytes at most (this program's
// reader 499): comments are wrapped as run-length data is, and a name or an
// author is cut where it would be longer than kLongestNote.
constexpr size_t kCommentWidth = 70;
constexpr size_t kLongestNote = 400;

// The length of `text` cut to at most `limit` bytes, not inside a UTF-8 character.
size_t cutLength(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text.size();
  size_t length = limit;
  while (length > 1 && (static_cast<unsigned char>(text[length]) & 0xc0) == 0x80) --length;
  return length;
}

// The parts as comment lines "#C ...", each at most kCommentWidth bytes:
// parts as they fit, apart by a space, a longer part (a long apgcode) cut
// across lines.
std::string commentLines(const std::vector<std::string>& parts) {
  const size_t width = kCommentWidth - 3;
  std::vector<std::string> lines = {""};
  for (std::string part : parts) {
    std::string& line = lines.back();
    if (!line.empty() && line.size() + 1 + part.size() <= width) {
      line += ' ' + part;
      continue;
    }
    if (!line.empty()) lines.push_back("");
    while (part.size() > width) {
      const size_t length = cutLength(part, width);
      lines.back() = part.substr(0, length);
      lines.push_back("");
      part.erase(0, length);
    }
    lines.back() = part;
  }
  std::string comments;
  for (const std::string& line : lines) comments += "#C " + line + "\n";
  return comments;
}

// The text of a field, made safe for one comment line.
std::string lineText(const ordered_json& value) {
  if (!value.is_string()) return value.dump();
  const std::string text = terminalText(value.get<std::string>());
  return text.substr(0, cutLength(text, kLongestNote));
}

// "FILE, object N at (x, y), APGCODE": what names an object wherever it is
// written, in the parts that a line never parts.
std::vector<std::string> sourceOf(const ordered_json& fields) {
  std::vector<std::string> parts = {lineText(fields["file"]) + ",", "object " + lineText(fields["object"]),
                                    "at (" + lineText(fields["x"]) + ", " + lineText(fields["y"]) + ")"};
  if (fields["apgcode"].is_string()) {
    parts.back() += ",";
    parts.push_back(lineText(fields["apgcode"]));
  }
  return parts;
}

// The live cells of an RLE that the census wrote (runs of 'b', 'o' and '$').
std::vector<CellPosition> rleCells(const std::string& rle) {
  std::vector<CellPosition> cells;
  size_t at = 0;
  while (at < rle.size() && (rle[at] == '#' || rle[at] == 'x')) {
    at = rle.find('\n', at);
    if (at == std::string::npos) return cells;
    ++at;
  }
  int x = 0;
  int y = 0;
  long run = 0;
  for (; at < rle.size() && rle[at] != '!'; ++at) {
    char c = rle[at];
    if (c >= '0' && c <= '9') {
      run = run * 10 + (c - '0');
      continue;
    }
    int count = run > 0 ? static_cast<int>(run) : 1;
    run = 0;
    if (c == 'b') {
      x += count;
    } else if (c == 'o') {
      for (int k = 0; k < count; ++k) cells.push_back({x++, y});
    } else if (c == '$') {
      y += count;
      x = 0;
    }
  }
  return cells;
}

int intField(const ordered_json& fields, const char* key) {
  const ordered_json& value = fields[key];
  return value.is_number_integer() ? value.get<int>() : 0;
}

// True when the rule has birth on 1 or 2 neighbours, so that a pattern may
// grow by a cell every generation; without, it grows by at most one every
// second generation.
bool fastestGrowth(const ordered_json& rule) {
  if (!rule.is_string()) return true;
  const std::string& text = rule.get_ref<const std::string&>();
  const size_t end = text.find('/');
  const std::string births = text.substr(0, end);
  return births.find_first_of("12") != std::string::npos || births.find_first_of("Bb") != 0;
}

struct Stamp {
  const CensusRecord* record;
  std::vector<CellPosition> cells;  // moved so that the live cells' box starts at (0, 0)
  int width = 0;
  int height = 0;
  // The room it needs around that box: the cycle's box beyond generation 0's,
  // how far it may grow and how far it goes.
  int marginX = 0;
  int marginY = 0;
  int left = 0;  // where its box stands in the collection
  int top = 0;
};

Stamp stampOf(const CensusRecord& record, int generations) {
  Stamp stamp;
  stamp.record = &record;
  stamp.cells = rleCells(record.rle);
  if (stamp.cells.empty()) return stamp;
  int minX = stamp.cells[0].x;
  int minY = stamp.cells[0].y;
  int maxX = minX;
  int maxY = minY;
  for (const CellPosition& cell : stamp.cells) {
    minX = std::min(minX, cell.x);
    maxX = std::max(maxX, cell.x);
    maxY = std::max(maxY, cell.y);
  }
  for (CellPosition& cell : stamp.cells) cell = {cell.x - minX, cell.y - minY};
  stamp.width = maxX - minX + 1;
  stamp.height = maxY - minY + 1;
  const ordered_json& fields = record.fields;
  stamp.marginX = std::max(0, intField(fields, "box_width") - stamp.width);
  stamp.marginY = std::max(0, intField(fields, "box_height") - stamp.height);
  // What is not yet a cycle may grow as fast as the rule lets it, all the
  // generations that it runs.
  const std::string kind = fields["kind"].is_string() ? fields["kind"].get<std::string>() : "unknown";
  int growing = 0;
  if (kind == "settles" || kind == "dies") growing = std::min(intField(fields, "transient"), generations);
  if (kind == "unknown") growing = generations;
  const int growth = static_cast<int>(growing / (fastestGrowth(fields["rule"]) ? 1 : 2) + 1);
  stamp.marginX += growing > 0 ? growth : 0;
  stamp.marginY += growing > 0 ? growth : 0;
  // A cycle that moves may go either way as far as it goes in the
  // generations it runs.
  const int period = intField(fields, "period");
  if (period > 0) {
    const long rounds = (generations + period - 1) / period + 1;
    stamp.marginX += static_cast<int>(std::min(rounds * std::labs(intField(fields, "dx")), 1L << 24));
    stamp.marginY += static_cast<int>(std::min(rounds * std::labs(intField(fields, "dy")), 1L << 24));
  }
  return stamp;
}

// The parts of an object's "#C" line in a collection after its place: where
// it comes from, its name and its author.
std::vector<std::string> stampNotes(const ordered_json& fields) {
  std::vector<std::string> parts = sourceOf(fields);
  if (fields["name"].is_string()) parts.back() += ", \"" + lineText(fields["name"]) + "\"";
  if (fields["author"].is_string()) {
    parts.back() += ",";
    parts.push_back("by " + lineText(fields["author"]));
  }
  return parts;
}

// Rows left to right: a stamp goes on the row while the row stays within
// kRowWidth, else it begins the next row.
void layStamps(std::vector<Stamp>* stamps) {
  long cursor = 0;
  long rowTop = 0;
  long rowHeight = 0;
  for (Stamp& stamp : *stamps) {
    const long width = stamp.width + 2L * stamp.marginX;
    const long height = stamp.height + 2L * stamp.marginY;
    if (cursor > 0 && cursor + width > kRowWidth) {
      rowTop += rowHeight + kStampGap;
      cursor = 0;
      rowHeight = 0;
    }
    stamp.left = static_cast<int>(cursor + stamp.marginX);
    stamp.top = static_cast<int>(rowTop + stamp.marginY);
    cursor += width + kStampGap;
    rowHeight = std::max(rowHeight, height);
  }
}

}  // namespace

std::string headedRle(const CensusRecord& record) {
  if (record.rle.empty()) return "";
  const ordered_json& fields = record.fields;
  std::string text;
  if (fields["name"].is_string()) text += "#N " + lineText(fields["name"]) + "\n";
  text += commentLines(sourceOf(fields));
  if (fields["author"].is_string()) text += "#O " + lineText(fields["author"]) + "\n";
  return text + record.rle;
}

bool stampRoomOf(const CensusRecord& record, int generations, StampRoom* room) {
  if (record.rle.empty() || !record.fields["rule"].is_string()) return false;
  const Stamp stamp = stampOf(record, generations);
  if (stamp.cells.empty()) return false;
  room->marginX = stamp.marginX;
  room->marginY = stamp.marginY;
  room->notes = stampNotes(record.fields);
  return true;
}

bool writeStampCollection(FILE* out, const std::vector<CensusRecord>& records, int generations,
                          std::string* message) {
  std::set<std::string> rules;
  std::vector<Stamp> stamps;
  for (const CensusRecord& record : records) {
    if (record.rle.empty() || !record.fields["rule"].is_string()) continue;
    Stamp stamp = stampOf(record, generations);
    if (stamp.cells.empty()) continue;
    rules.insert(record.fields["rule"].get<std::string>());
    stamps.push_back(std::move(stamp));
  }
  if (rules.size() > 1) {
    *message = "can't write records of several rules as one RLE:";
    for (const std::string& rule : rules) *message += (rule == *rules.begin() ? " " : ", ") + terminalText(rule);
    return false;
  }
  layStamps(&stamps);
  std::string text;
  std::vector<CellPosition> cells;
  int width = 0;
  int height = 0;
  for (const Stamp& stamp : stamps) {
    std::vector<std::string> parts = stampNotes(stamp.record->fields);
    parts.insert(parts.begin(), "at (" + std::to_string(stamp.left) + ", " + std::to_string(stamp.top) + "):");
    text += commentLines(parts);
    for (const CellPosition& cell : stamp.cells) cells.push_back({cell.x + stamp.left, cell.y + stamp.top});
    width = std::max(width, stamp.left + stamp.width);
    height = std::max(height, stamp.top + stamp.height);
  }
  std::sort(cells.begin(), cells.end(),
            [](const CellPosition& a, const CellPosition& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  text += objectPatternText(cells, 0, 0, width, height, rules.empty() ? "B3/S23" : *rules.begin());
  fwrite(text.data(), 1, text.size(), out);
  return true;
}

}  // namespace cyclomat

// Census catalogue: the three text forms read in one pass over the file's
// bytes, which stay in memory as the catalogue's codes and names; pattern
// files go through a census of their own.
#include "census/census_catalogue.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/report.h"
#include "census/census_inputs.h"
#include "census/census_known_patterns.h"
#include "census/census_output.h"
#include "identify/pattern_notes.h"
#include "pattern/rule_reading.h"
#include "pattern/rule_table.h"

namespace cyclomat {

namespace {

using nlohmann::json;

std::string_view trimmed(std::string_view text) {
  size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Calls visit(line, number) for each line, until it returns false; false then.
template <typename Visit>
bool forEachLine(std::string_view text, Visit visit) {
  long number = 1;
  for (size_t at = 0; at < text.size(); ++number) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    if (!visit(text.substr(at, end - at), number)) return false;
    at = end + 1;
  }
  return true;
}

// Letters, digits, '_' and '-': what apgcodes are written with.
bool isCodeText(std::string_view code) {
  if (code.empty()) return false;
  for (char c : code) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace

std::string unreadableCatalogue(const std::string& path, const std::string& problem) {
  return "can't read the catalogue '" + terminalText(path) + "': " + problem;
}

namespace {

std::string lineProblem(const std::string& path, long number, const std::string& problem) {
  return "catalogue '" + terminalText(path) + "', line " + std::to_string(number) + ": " + problem;
}

bool readWholeFile(const std::string& path, std::string* text, std::string* message) {
  FILE* file = fopen(path.c_str(), "rb");
  if (file != nullptr) {
    char buffer[1 << 16];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) text->append(buffer, got);
    bool failed = ferror(file) != 0;
    int error = errno;
    fclose(file);
    if (!failed) return true;
    errno = error;
  }
  *message = unreadableCatalogue(path, strerror(errno));
  return false;
}

// A census's JSON Lines: each line one record.
bool readCensusLines(const std::string& path, std::string_view text, Catalogue* catalogue, std::string* message) {
  return forEachLine(text, [&](std::string_view line, long number) {
    if (trimmed(line).empty()) return true;
    json record = json::parse(line.begin(), line.end(), nullptr, false);
    if (!addCensusRecord(catalogue, record)) {
      *message = lineProblem(path, number, "not a census record");
      return false;
    }
    return true;
  });
}

// `"text"` without its quotes, or the field as it is.
std::string_view unquoted(std::string_view field) {
  field = trimmed(field);
  if (field.size() >= 2 && field.front() == '"' && field.back() == '"') return field.substr(1, field.size() - 2);
  return field;
}

// A Catagolue text census: a header line, then "apgcode","occurrences".
bool readTextCensus(const std::string& path, std::string_view text, const std::string& rule, Catalogue* catalogue,
                    std::string* message) {
  return forEachLine(text, [&](std::string_view line, long number) {
    if (number == 1 || trimmed(line).empty()) return true;
    size_t comma = line.find(',');
    std::string_view code = unquoted(line.substr(0, comma));
    std::string_view occurrences = comma == std::string_view::npos ? "" : unquoted(line.substr(comma + 1));
    long long count = 0;
    bool counted = !occurrences.empty();
    for (char c : occurrences) {
      counted = counted && c >= '0' && c <= '9' && count < 100000000000000000LL;
      count = count * 10 + (c - '0');
    }
    if (!isCodeText(code) || !counted) {
      *message = lineProblem(path, number, "not an apgcode and its occurrences");
      return false;
    }
    addKnownObject(catalogue, rule, code, {}, count);
    return true;
  });
}

// A list: "apgcode [name]" a line, '#' lines for comments, the rule in a
// first line "#R RULE".
bool readCodeList(const std::string& path, std::string_view text, Catalogue* catalogue, std::string* message) {
  std::string rule = "B3/S23";
  return forEachLine(text, [&](std::string_view line, long number) {
    line = trimmed(line);
    if (number == 1 && line.size() >= 2 && line[0] == '#' && line[1] == 'R') {
      rule = canonicalRule(std::string(line.substr(2)));
      return true;
    }
    if (line.empty() || line[0] == '#') return true;
    size_t space = line.find_first_of(" \t");
    std::string_view code = line.substr(0, space);
    std::string_view name = space == std::string_view::npos ? std::string_view() : trimmed(line.substr(space));
    if (!isCodeText(code)) {
      *message = lineProblem(path, number, "not an apgcode: '" + terminalText(std::string(code)) + "'");
      return false;
    }
    addKnownObject(catalogue, rule, code, name, -1);
    return true;
  });
}

bool readCatalogue(const std::string& path, const std::string& knownRule, const CatalogueCensus& census,
                   Catalogue* catalogue, std::string* message) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) {
    *message = unreadableCatalogue(path, strerror(errno));
    return false;
  }
  if (S_ISDIR(status.st_mode) || isPatternFileName(path)) return readPatternCatalogue(path, census, catalogue, message);
  std::string text;
  if (!readWholeFile(path, &text, message)) return false;
  catalogue->texts.push_back(std::move(text));
  std::string_view bytes = catalogue->texts.back();
  reserveKnownObjects(catalogue, static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1);
  std::string_view first = trimmed(bytes.substr(0, bytes.find('\n')));
  if (!first.empty() && first[0] == '{') return readCensusLines(path, bytes, catalogue, message);
  if (first.rfind("\"apgcode\"", 0) == 0 || first.rfind("apgcode,", 0) == 0) {
    return readTextCensus(path, bytes, canonicalRule(knownRule), catalogue, message);
  }
  return readCodeList(path, bytes, catalogue, message);
}

// The text as the catalogue keeps it.
std::string_view keptText(Catalogue* catalogue, const json& value) {
  if (!value.is_string() || value.get_ref<const std::string&>().empty()) return {};
  catalogue->texts.push_back(value.get<std::string>());
  return catalogue->texts.back();
}

}  // namespace

std::string canonicalRule(const std::string& rule) {
  std::string text(trimmed(rule));
  if (!isBirthSurvivalText(text)) {
    // An isotropic or MAP rule in its canonical form ("b3s2-i34q" as
    // Catagolue writes it is B3/S2-i34q); any other text as written.
    const RuleReading reading = readRuleText(text);
    return reading.rule.empty() ? text : reading.rule;
  }
  RuleTable saved = gRuleTable;
  parseRuleText(text.c_str());
  char canonical[kRuleTextSize];
  formatRuleTable(canonical);
  gRuleTable = saved;
  return canonical;
}

bool isOversizedCode(std::string_view apgcode) { return apgcode.rfind("ov_", 0) == 0; }

namespace {

size_t slotOf(uint32_t rule, std::string_view apgcode, size_t slotCount) {
  size_t hash = std::hash<std::string_view>()(apgcode) ^ (rule * 0x9e3779b97f4a7c15ULL);
  return hash & (slotCount - 1);
}

// The slot that holds the object, or the empty slot where it would go.
size_t probe(const Catalogue& catalogue, uint32_t rule, std::string_view apgcode) {
  const size_t mask = catalogue.slots.size() - 1;
  for (size_t slot = slotOf(rule, apgcode, catalogue.slots.size());; slot = (slot + 1) & mask) {
    const uint32_t index = catalogue.slots[slot];
    if (index == 0) return slot;
    const KnownObject& object = catalogue.objects[index - 1];
    if (object.rule == rule && object.apgcode == apgcode) return slot;
  }
}

// The table stays at most half full.
void growSlots(Catalogue* catalogue, size_t objects) {
  if (catalogue->slots.size() >= 2 * objects + 2) return;
  size_t count = 64;
  while (count < 2 * objects + 2) count *= 2;
  catalogue->slots.assign(count, 0);
  for (size_t k = 0; k < catalogue->objects.size(); ++k) {
    const KnownObject& object = catalogue->objects[k];
    catalogue->slots[probe(*catalogue, object.rule, object.apgcode)] = static_cast<uint32_t>(k + 1);
  }
}

// The rule's index, or -1.
long ruleIndex(const Catalogue& catalogue, const std::string& rule) {
  for (size_t k = 0; k < catalogue.rules.size(); ++k) {
    if (catalogue.rules[k] == rule) return static_cast<long>(k);
  }
  return -1;
}

}  // namespace

void reserveKnownObjects(Catalogue* catalogue, size_t count) {
  catalogue->objects.reserve(catalogue->objects.size() + count);
  growSlots(catalogue, catalogue->objects.size() + count);
}

const KnownObject* findKnownObject(const Catalogue& catalogue, const std::string& rule, std::string_view apgcode) {
  const long index = ruleIndex(catalogue, rule);
  if (index < 0 || catalogue.slots.empty()) return nullptr;
  const uint32_t found = catalogue.slots[probe(catalogue, static_cast<uint32_t>(index), apgcode)];
  return found == 0 ? nullptr : &catalogue.objects[found - 1];
}

void addKnownObject(Catalogue* catalogue, const std::string& rule, std::string_view apgcode, std::string_view name,
                    long long count) {
  if (isOversizedCode(apgcode)) return;
  long index = ruleIndex(*catalogue, rule);
  if (index < 0) {
    index = static_cast<long>(catalogue->rules.size());
    catalogue->rules.push_back(rule);
  }
  growSlots(catalogue, catalogue->objects.size() + 1);
  const size_t slot = probe(*catalogue, static_cast<uint32_t>(index), apgcode);
  if (catalogue->slots[slot] == 0) {
    catalogue->objects.push_back({apgcode, name, count, static_cast<uint32_t>(index)});
    catalogue->slots[slot] = static_cast<uint32_t>(catalogue->objects.size());
    return;
  }
  KnownObject& known = catalogue->objects[catalogue->slots[slot] - 1];
  if (known.name.empty()) known.name = name;
  if (known.count < 0) known.count = count;
}

bool addCensusRecord(Catalogue* catalogue, const json& record) {
  if (!record.is_object() || !record.contains("rule") || !record.contains("apgcode")) return false;
  const json& rule = record["rule"];
  const json& apgcode = record["apgcode"];
  if (!apgcode.is_string() || !rule.is_string()) return true;
  const json& name = record.contains("name") ? record["name"] : json();
  const std::string& code = apgcode.get_ref<const std::string&>();
  if (isOversizedCode(code)) return true;
  addKnownObject(catalogue, canonicalRule(rule.get<std::string>()), keptText(catalogue, apgcode),
                 keptText(catalogue, name), -1);
  return true;
}

bool readCatalogues(const std::vector<std::string>& paths, const std::string& knownRule,
                    const CatalogueCensus& census, Catalogue* catalogue, std::string* message) {
  catalogue->given = !paths.empty();
  for (const std::string& path : paths) {
    if (!readCatalogue(path, knownRule, census, catalogue, message)) return false;
  }
  return true;
}

void markKnown(const Catalogue& catalogue, nlohmann::ordered_json* fields) {
  nlohmann::ordered_json& known = (*fields)["known"];
  nlohmann::ordered_json& knownAs = (*fields)["known_as"];
  nlohmann::ordered_json& knownCount = (*fields)["known_count"];
  const nlohmann::ordered_json& apgcode = (*fields)["apgcode"];
  const nlohmann::ordered_json& rule = (*fields)["rule"];
  known = knownAs = knownCount = nullptr;
  if (!catalogue.given || !apgcode.is_string() || !rule.is_string()) return;
  const std::string& code = apgcode.get_ref<const std::string&>();
  known = false;
  if (isOversizedCode(code)) return;
  const KnownObject* found = findKnownObject(catalogue, canonicalRule(rule.get<std::string>()), code);
  if (found == nullptr) return;
  known = true;
  if (!found->name.empty()) knownAs = std::string(found->name);
  if (found->count >= 0) knownCount = found->count;
}

}  // namespace cyclomat

// Isotropic rules: one scan of the text for its shape, one that reads it
// count by count, and the canonical writing class by class.
#include "pattern/isotropic_rule.h"

#include <algorithm>

namespace cyclomat {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isCountDigit(char c) { return c >= '0' && c <= '8'; }

bool isPartLetter(char c) { return lower(c) == 'b' || lower(c) == 's'; }

// A letter of a count's list, or the '-' that negates it.
bool isClassMark(char c) {
  const char l = lower(c);
  return c == '-' || (l >= 'a' && l <= 'z' && !isPartLetter(c));
}

// The text without spaces, with '_' read as '/'.
std::string normalised(const std::string& text) {
  std::string s;
  for (char c : text) {
    if (c == ' ' || c == '\t') continue;
    s += c == '_' ? '/' : c;
  }
  return s;
}

const char* partName(int part) { return part == 0 ? "B" : "S"; }

// Sets or clears every class of a count.
void setCount(IsotropicRule* rule, int part, int count, bool value) {
  const int first = firstClassOfCount(count);
  for (int k = first; k < first + classCountOfCount(count); ++k) rule->in[part][k] = value;
}

}  // namespace

bool isIsotropicText(const std::string& text) {
  const std::string s = normalised(text);
  size_t i = 0;
  if (s.empty()) return false;
  while (i < s.size()) {
    if (!isPartLetter(s[i])) return false;
    ++i;
    while (i < s.size() && isCountDigit(s[i])) {
      ++i;
      while (i < s.size() && isClassMark(s[i])) ++i;
    }
    if (i < s.size() && s[i] == '/') {
      ++i;
      if (i == s.size()) return false;
    }
  }
  return true;
}

bool readIsotropicRule(const std::string& text, IsotropicRule* rule, std::string* error) {
  *rule = IsotropicRule{};
  const std::string s = normalised(text);
  bool seenPart[2] = {false, false};
  size_t i = 0;
  while (i < s.size()) {
    const int part = lower(s[i]) == 'b' ? 0 : 1;
    if (seenPart[part]) {
      *error = std::string("there is a second ") + partName(part) + " part";
      return false;
    }
    seenPart[part] = true;
    ++i;
    bool seenCount[9] = {};
    while (i < s.size() && isCountDigit(s[i])) {
      const int count = s[i] - '0';
      const std::string digit(1, s[i]);
      if (seenCount[count]) {
        *error = std::string("the ") + partName(part) + " part gives " + digit + " twice";
        return false;
      }
      seenCount[count] = true;
      ++i;
      const bool negated = i < s.size() && s[i] == '-';
      if (negated) ++i;
      bool marked[kNeighbourClassCount] = {};
      bool anyLetter = false;
      for (; i < s.size() && isClassMark(s[i]); ++i) {
        if (s[i] == '-') {
          *error = digit + " has letters and negated letters";
          return false;
        }
        const int k = findNeighbourClass(count, lower(s[i]));
        if (k < 0) {
          *error = digit + " has no letter " + std::string(1, lower(s[i]));
          return false;
        }
        marked[k] = true;
        anyLetter = true;
      }
      if (!anyLetter || negated) setCount(rule, part, count, true);
      for (int k = 0; k < kNeighbourClassCount; ++k) {
        if (marked[k]) rule->in[part][k] = !negated;
      }
    }
    if (i < s.size() && s[i] == '/') ++i;
  }
  return true;
}

std::string isotropicRuleText(const IsotropicRule& rule) {
  std::string text;
  for (int part = 0; part < 2; ++part) {
    text += part == 0 ? "B" : "/S";
    for (int count = 0; count <= 8; ++count) {
      std::string in;
      std::string out;
      const int first = firstClassOfCount(count);
      for (int k = first; k < first + classCountOfCount(count); ++k) {
        (rule.in[part][k] ? in : out) += kNeighbourClasses[k].letter;
      }
      if (in.empty()) continue;
      std::sort(in.begin(), in.end());
      std::sort(out.begin(), out.end());
      text += static_cast<char>('0' + count);
      if (out.empty()) continue;
      text += out.size() + 1 < in.size() ? "-" + out : in;
    }
  }
  return text;
}

bool isOuterTotalistic(const IsotropicRule& rule) {
  for (int part = 0; part < 2; ++part) {
    for (int k = 0; k < kNeighbourClassCount; ++k) {
      if (rule.in[part][k] != rule.in[part][firstClassOfCount(kNeighbourClasses[k].count)]) return false;
    }
  }
  return true;
}

RuleMap mapOfIsotropicRule(const IsotropicRule& rule) {
  RuleMap map;
  for (int c = 0; c < kConfigurationCount; ++c) {
    map.next[c] = rule.in[(c & kCentreBit) != 0 ? 1 : 0][neighbourClassOf(c)] ? 1 : 0;
  }
  return map;
}

bool isotropicRuleOfMap(const RuleMap& map, IsotropicRule* rule) {
  bool seen[2][kNeighbourClassCount] = {};
  for (int c = 0; c < kConfigurationCount; ++c) {
    const int part = (c & kCentreBit) != 0 ? 1 : 0;
    const int k = neighbourClassOf(c);
    if (seen[part][k] && rule->in[part][k] != (map.next[c] != 0)) return false;
    seen[part][k] = true;
    rule->in[part][k] = map.next[c] != 0;
  }
  return true;
}

}  // namespace cyclomat

// MAP rule text: base64 of the 512 bits, six to a character.
#include "pattern/map_rule_text.h"

#include <cstring>

namespace cyclomat {

namespace {

constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of a base64 digit, -1 for any other character.
int digitValue(char c) {
  const char* at = c == '\0' ? nullptr : strchr(kDigits, c);
  return at == nullptr ? -1 : static_cast<int>(at - kDigits);
}

}  // namespace

bool readMapRule(const std::string& text, RuleMap* map) {
  if (text.compare(0, 3, "MAP") != 0) return false;
  const std::string digits = text.substr(3);
  const size_t length = static_cast<size_t>(kMapDigits);
  if (digits.size() != length && digits != digits.substr(0, length) + "==") return false;
  RuleMap read = {};
  // 86 digits carry 516 bits, the last four of which are padding.
  for (int d = 0; d < kMapDigits; ++d) {
    const int value = digitValue(digits[static_cast<size_t>(d)]);
    if (value < 0) return false;
    for (int b = 0; b < 6; ++b) {
      const int bit = d * 6 + b;
      if (bit < kConfigurationCount) read.next[bit] = static_cast<uint8_t>((value >> (5 - b)) & 1);
    }
  }
  *map = read;
  return true;
}

std::string mapRuleText(const RuleMap& map) {
  std::string text = "MAP";
  for (int d = 0; d < kMapDigits; ++d) {
    int value = 0;
    for (int b = 0; b < 6; ++b) {
      const int bit = d * 6 + b;
      value = value << 1 | (bit < kConfigurationCount && map.next[bit] != 0 ? 1 : 0);
    }
    text += kDigits[value];
  }
  return text;
}

}  // namespace cyclomat

// Isotropic rule tests: the notation read into classes and written back in
// its canonical form, the texts refused with why, and MAP strings.
#include <gtest/gtest.h>

#include <string>

#include "pattern/isotropic_rule.h"
#include "pattern/map_rule_text.h"
#include "pattern/rule_reading.h"

namespace cyclomat_test {
namespace {

struct CanonicalCase {
  const char* text;
  const char* canonical;
};

const CanonicalCase kCanonical[] = {
    {"B2nic/S", "B2cin/S"},              // letters in alphabetical order
    {"B2ceikn/S", "B2-a/S"},             // the shorter list
    {"B4-qjrtwz/S", "B4aceikny/S"},      // a tie goes to the letters
    {"B2aceikn3/S", "B23/S"},            // every letter: the bare digit
    {"B2-3/S", "B23/S"},                 // '-' alone: every letter
    {"B2-aceikn3/S", "B3/S"},            // '-' and every letter: none
    {"b2ce3aiy/s23-a", "B2ce3aiy/S23-a"},
    {"B3_S23-a4ei6", "B3/S23-a4ei6"},
    {"B2cek3i_S12cei", "B2cek3i/S12cei"},
    {"B3S23", "B3/S23"},                 // no slash
    {"S23/B3", "B3/S23"},                // survival first
    {" B 2-a / S 1 2 ", "B2-a/S12"},     // spaces
    {"B37/S2-i34q", "B37/S2-i34q"},
    {"B2-A/S12", "B2-a/S12"},            // upper-case letters
    {"B08/S", "B08/S"},
    {"B/S", "B/S"},
};

TEST(IsotropicRule, TextsReadInTheirCanonicalForm) {
  for (const CanonicalCase& c : kCanonical) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(cyclomat::isIsotropicText(c.text));
    cyclomat::IsotropicRule rule;
    std::string error;
    ASSERT_TRUE(cyclomat::readIsotropicRule(c.text, &rule, &error)) << error;
    EXPECT_EQ(cyclomat::isotropicRuleText(rule), c.canonical);
  }
}

TEST(IsotropicRule, InvalidTextsGiveTheirMessages) {
  static const CanonicalCase kInvalid[] = {
      {"B1a/S", "The rule B1a/S is not valid: 1 has no letter a."},
      {"B5z/S23", "The rule B5z/S23 is not valid: 5 has no letter z."},
      {"B0a/S", "The rule B0a/S is not valid: 0 has no letter a."},
      {"B3/S8c", "The rule B3/S8c is not valid: 8 has no letter c."},
      {"B2a-e/S", "The rule B2a-e/S is not valid: 2 has letters and negated letters."},
      {"B2a2/S", "The rule B2a2/S is not valid: the B part gives 2 twice."},
      {"B3/S2a2e", "The rule B3/S2a2e is not valid: the S part gives 2 twice."},
      {"B3/S2-a3/S4", "The rule B3/S2-a3/S4 is not valid: there is a second S part."},
      {"B3/S2-a3B4", "The rule B3/S2-a3B4 is not valid: there is a second B part."},
  };
  // (A B/S text is read as cyclomat reads it: "B22/S" is B2/S, "B3/S23B4" is
  // B34/S23.)
  for (const CanonicalCase& c : kInvalid) {
    SCOPED_TRACE(c.text);
    const cyclomat::RuleReading reading = cyclomat::readRuleText(c.text);
    EXPECT_EQ(reading.notation, cyclomat::RuleNotation::Invalid);
    EXPECT_EQ(reading.message, c.canonical);
  }
}

TEST(IsotropicRule, OtherTextsAreNotTheNotation) {
  for (const char* text : {"Banks-IV", "Codd", "SDSR-Loop", "B3/S23/3", "R1,C0,M1,S2..3,B3..3,NM", "Ba/S", "B3/S23/",
                           ""}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(cyclomat::isIsotropicText(text));
  }
}

constexpr char kLifeMap[] =
    "MAPARYXfhZofugWaH7oaIDogBZofuhogOiAaIDogIAAgAAWaH7oaIDogGiA6ICAAIAAaIDogIAAgACAAIAAAAAAAA";

TEST(MapRuleText, LifeBothWays) {
  cyclomat::IsotropicRule life;
  std::string error;
  ASSERT_TRUE(cyclomat::readIsotropicRule("B3/S23", &life, &error));
  const cyclomat::RuleMap map = cyclomat::mapOfIsotropicRule(life);
  EXPECT_EQ(cyclomat::mapRuleText(map), kLifeMap);
  cyclomat::RuleMap read;
  ASSERT_TRUE(cyclomat::readMapRule(kLifeMap, &read));
  for (int c = 0; c < cyclomat::kConfigurationCount; ++c) EXPECT_EQ(read.next[c], map.next[c]) << c;
  ASSERT_TRUE(cyclomat::readMapRule(std::string(kLifeMap) + "==", &read));
  cyclomat::IsotropicRule back;
  ASSERT_TRUE(cyclomat::isotropicRuleOfMap(read, &back));
  EXPECT_EQ(cyclomat::isotropicRuleText(back), "B3/S23");
  // Too short, too long, or a character outside the alphabet.
  for (const std::string& bad : {std::string(kLifeMap).substr(0, 80), std::string(kLifeMap) + "A",
                                 std::string(kLifeMap).substr(0, 88) + "*"}) {
    EXPECT_FALSE(cyclomat::readMapRule(bad, &read)) << bad;
  }
}

}  // namespace
}  // namespace cyclomat_test

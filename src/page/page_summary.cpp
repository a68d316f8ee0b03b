// Page summary: the counts and the chart, written from the records. The
// page's script writes the same lines again from the rows a filter leaves.
#include "page/page_summary.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "census/census_catalogue.h"
#include "identify/object_identity.h"
#include "page/page_text.h"

namespace cyclomat {

namespace {

// After the kinds, the summary counts the records read but not identified
// and the errors, as the closing line does.
const KindWords kOtherCategories[] = {
    {"", "unidentified", "unidentified"},
    {"error", "error", "errors"},
};

// The category of a record: its kind, "error", or "" when it has no kind.
std::string categoryOf(const CensusRecord& record) {
  // The kind wins over the status. The empty string is a category of its own, which
  // kOtherCategories words as "unidentified".
  const PageJson& kind = fieldOf(record, "kind");
  if (kind.is_string()) return kind.get<std::string>();
  return textOf(fieldOf(record, "status")) == "error" ? "error" : "";
}

// The period of a record that has a cycle of its own from generation 0.
bool cyclePeriod(const CensusRecord& record, int* period) {
  const PageJson& value = fieldOf(record, "period");
  if (!value.is_number_integer()) return false;
  const std::string category = categoryOf(record);
  // Settling, dying and unknown records are left out even when they carry a period. A record with
  // no kind counts if it is ok, since its period was found although the object was not identified.
  // On false, *period is left as it was.
  if (category != "still_life" && category != "oscillator" && category != "spaceship" &&
      !(category.empty() && isOk(record))) {
    return false;
  }
  *period = value.get<int>();
  return true;
}

// 1 gives "1 record"; any other count, 0 included, takes the plural.
std::string plural(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The key becomes part of the attribute's name and is written unescaped, so it must be a fixed
// word such as "period"; the value and the text may come from records and are escaped.
void appendFilterButton(std::string* out, const char* key, const std::string& value, const std::string& text) {
  *out += std::string("<button type=\"button\" class=\"to\" data-") + key + "=\"";
  appendEscaped(out, value);
  *out += "\">";
  appendEscaped(out, text);
  *out += "</button>";
}

// The button of an identity key ("RULE CODE"): the code, and where the page
// holds more than one rule, the rule too.
void appendSharedButton(std::string* out, const std::string& key, bool withRule) {
  const size_t space = key.find(' ');
  const std::string rule = key.substr(0, space);
  const std::string code = key.substr(space + 1);
  *out += "<button type=\"button\" class=\"to\" data-apgcode=\"";
  appendEscaped(out, code);
  if (withRule) {
    *out += "\" data-rule=\"";
    appendEscaped(out, rule);
  }
  *out += "\">";
  appendEscaped(out, withRule ? code + " under " + rule : code);
  *out += "</button>";
}

// One bar of the chart: both bounds are included, and count is the number of records, not of
// different periods.
struct Bin {
  int low;
  int high;
  int count;
};

// The groups past kChartBars periods: each period up to 10, then ranges
// whose bounds are round numbers.
const int kBinEnds[] = {1,   2,   3,   4,   5,   6,    7,    8,    9,    10,   12,    15,    20,    25,   30,
                        40,  50,  60,  80,  100, 120,  150,  200,  250,  300,  400,   500,   600,   800,  1000,
                        1200, 1500, 2000, 5000, 10000, 20000, 50000, 100000, 200000, 500000, 1000000};

}  // namespace

std::string identityKey(const CensusRecord& record) {
  const PageJson& code = fieldOf(record, "apgcode");
  if (!code.is_string() || isOversizedCode(code.get<std::string>())) return "";
  return textOf(fieldOf(record, "rule")) + " " + code.get<std::string>();
}

std::map<std::string, int> identityCounts(const std::vector<CensusRecord>& records) {
  std::map<std::string, int> counts;
  for (const CensusRecord& record : records) {
    const std::string key = identityKey(record);
    if (!key.empty()) ++counts[key];
  }
  return counts;
}

void appendSummary(std::string* out, const std::vector<CensusRecord>& records) {
  *out += "<section id=\"summary\" aria-live=\"polite\">\n<p id=\"showing\" hidden></p>\n";
  if (records.empty()) {
    *out += "<p id=\"kinds\">No records.</p>\n</section>\n";
    return;
  }
  std::map<std::string, size_t> categories;
  std::map<int, int> periods;
  // Distinct objects: one per identity, and each record of an ov_ code.
  const std::map<std::string, int> codes = identityCounts(records);
  size_t distinct = codes.size();
  for (const CensusRecord& record : records) {
    ++categories[categoryOf(record)];
    int period = 0;
    if (cyclePeriod(record, &period)) ++periods[period];
    const PageJson& code = fieldOf(record, "apgcode");
    if (code.is_string() && isOversizedCode(code.get<std::string>())) ++distinct;
  }
  std::set<std::string> rules;
  for (const auto& entry : codes) rules.insert(entry.first.substr(0, entry.first.find(' ')));

  *out += "<p id=\"kinds\">" + plural(records.size(), "record", "records") + ":";
  const char* separator = " ";
  auto count = [&](const KindWords& words) {
    auto it = categories.find(words.name);
    if (it == categories.end()) return;
    *out += separator + plural(it->second, words.one, words.many);
    separator = ", ";
  };
  for (const KindWords& words : kKindWords) count(words);
  for (const KindWords& words : kOtherCategories) count(words);
  if (distinct > 0) *out += "; " + plural(distinct, "distinct apgcode", "distinct apgcodes");
  *out += ".</p>\n";

  *out += "<p id=\"periods\">";
  if (!periods.empty()) {
    const int least = periods.begin()->first;
    const int most = periods.rbegin()->first;
    if (least == most) {
      *out += "Period " + std::to_string(least) + ".";
    } else {
      *out += "Periods " + std::to_string(least) + " to " + std::to_string(most) + "; the longest:";
      int shown = 0;
      for (auto it = periods.rbegin(); it != periods.rend() && shown < 5; ++it, ++shown) {
        *out += shown == 0 ? " " : ", ";
        appendFilterButton(out, "period", std::to_string(it->first), std::to_string(it->first));
        *out += " (" + std::to_string(it->second) + ")";
      }
      *out += ".";
    }
  }
  *out += "</p>\n<p id=\"shares\">";
  if (distinct > 0) {
    std::vector<std::pair<int, std::string>> shared;
    for (const auto& entry : codes) {
      if (entry.second > 1) shared.push_back({-entry.second, entry.first});
    }
    std::sort(shared.begin(), shared.end());
    if (shared.empty()) {
      *out += "No two records share an apgcode.";
    } else {
      *out += "Shared apgcodes, most records first:";
      for (size_t i = 0; i < shared.size() && i < 10; ++i) {
        *out += i == 0 ? " " : ", ";
        appendSharedButton(out, shared[i].second, rules.size() > 1);
        *out += " (" + std::to_string(-shared[i].first) + ")";
      }
      if (shared.size() > 10) *out += " and " + plural(shared.size() - 10, "other", "others");
      *out += ".";
    }
  }
  *out += "</p>\n</section>\n";
}

void appendChart(std::string* out, const std::vector<CensusRecord>& records) {
  std::map<int, int> periods;
  for (const CensusRecord& record : records) {
    int period = 0;
    if (cyclePeriod(record, &period)) ++periods[period];
  }
  // With no cycle to show, not even an empty figure is written. Past this point there is at least
  // one bin with a count above 0.
  if (periods.empty()) return;
  std::vector<Bin> bins;
  // Few enough different periods get a bar each; otherwise they are gathered into the ranges of
  // kBinEnds.
  if (periods.size() <= static_cast<size_t>(kChartBars)) {
    for (const auto& entry : periods) bins.push_back({entry.first, entry.first, entry.second});
  } else {
    int low = 1;
    for (int end : kBinEnds) {
      Bin bin = {low, end, 0};
      for (auto it = periods.lower_bound(low); it != periods.end() && it->first <= end; ++it) bin.count += it->second;
      if (bin.count > 0) bins.push_back(bin);
      // Each range starts right after the last one, so no period is missed or counted twice: after
      // the end 10 the next bar covers 11 to 12. This happens for empty ranges too, which get no
      // bar.
      low = end + 1;
    }
    // Periods past the last end share one bar, which runs from there to the longest period found.
    int beyond = 0;
    for (auto it = periods.lower_bound(low); it != periods.end(); ++it) beyond += it->second;
    if (beyond > 0) bins.push_back({low, periods.rbegin()->first, beyond});
  }
  int most = 0;
  for (const Bin& bin : bins) most = std::max(most, bin.count);
  // most is at least 1 here, so top is at least log10(2) and can serve as a divisor.
  const double top = std::log10(most + 1.0);
  // The added 1 gives a single record a visible bar, where log10(1) would be 0. With most at 99,
  // top is 2: a count of 99 gives 1.000, 9 gives 0.500 and 1 gives 0.151.
  const auto height = [&](int count) { return formatted("%.3f", std::log10(count + 1.0) / top); };

  *out += std::string("<figure id=\"chart\"") + (bins.size() > 24 ? " class=\"many\"" : "") +
          "><figcaption>Records per period (log scale); a bar shows only its period</figcaption>"
          "<div class=\"plot\"><div class=\"axis\" aria-hidden=\"true\">";
  // Ticks at the powers of ten up to the highest bar, 1, 10 and 100 for 250 records, placed by the
  // same height function so that they line up with the bars.
  for (int tick = 1; tick <= most; tick *= 10) {
    *out += "<span style=\"--f:" + height(tick) + "\">" + std::to_string(tick) + "</span>";
  }
  *out += "</div><ol class=\"bars\">";
  for (const Bin& bin : bins) {
    // Built from numbers and a character reference, so it goes into the markup as it is; escaping
    // it would show the reference as text.
    const std::string range =
        bin.low == bin.high ? std::to_string(bin.low) : std::to_string(bin.low) + "&#8211;" + std::to_string(bin.high);
    *out += "<li><button type=\"button\" data-lo=\"" + std::to_string(bin.low) + "\" data-hi=\"" +
            std::to_string(bin.high) + "\" style=\"--f:" + height(bin.count) + "\"><span class=\"c\">" +
            std::to_string(bin.count) + "</span><span class=\"b\"></span><span class=\"p\"><span class=\"sr\">period "
            "</span>" + range + "</span></button></li>";
  }
  *out += "</ol></div></figure>\n";
}

}  // namespace cyclomat

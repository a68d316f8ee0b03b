// Page columns: the table's columns, which of them a collector sees first,
// and the markup of each cell.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "census/census_record.h"

namespace cyclomat {

enum CellFormat {
  kIndexCell,      // the record's place in the input order, from 1
  kFileCell,       // the #N name and the file, relative to the common folder
  kTextCell,
  kIntegerCell,
  kDecimalCell,    // two decimals, as the report prints averages
  kPercentCell,    // a ratio as a percentage with two decimals
  kPeriodCell,     // the period, marked when it is mixed
  kCellPeriodsCell,
  kEmitsCell,      // the ships emitted, as "6 × xq4_153 (c/4 diagonal)"
  kBoxCell,        // width x height, sorted by area
  kRuleRangeCell,
  kKindCell,
  kSpeedCell,      // the speed, sorted by cells per generation
  kApgcodeCell,    // linked to its page on Catagolue
  kSharedCell,     // how many records have the same apgcode
  kKnownCell,      // known or new against the catalogues, with the name found
  kStatusCell,
  kMessageCell,
  kMapCell,
  kCycleCell,
};

struct Column {
  const char* key;     // the column's name in the page's address
  const char* header;
  const char* width;   // of the column in the table
  const char* title;   // what the header's tooltip says
  CellFormat format;
  const char* field;
  // Percentages are computed as the report computes them, numerator times
  // 100 over denominator, so that they round the same way; without a
  // numerator field it is the ratio times the denominator, a cell count.
  // A range's upper end is the numerator field.
  const char* numerator;
  const char* denominator;
  bool shown;  // among the columns shown before any choice
  // Shown at first when some record has the field (known: the census was
  // given catalogues), whatever `shown` says.
  bool shownWhenPresent = false;
};

extern const Column kColumns[];
extern const int kColumnCount;

// The page's columns, in table order: kColumns, with those shown when
// present shown when some record has their field.
std::vector<Column> pageColumns(const std::vector<CensusRecord>& records);
// The identity columns (file, object) come first and stay in view.
constexpr int kIdentityColumns = 2;

bool isPicture(const Column& column);
bool isNumeric(const Column& column);

// What the cells need beyond their record.
struct CellContext {
  std::string commonFolder;                  // cut from every file name, with its "/"
  std::map<std::string, int> identityCounts;  // records per rule and apgcode (identityKey)
  bool split = false;                        // the census read collections object by object
};

// The file name as shown: relative to the common folder.
std::string shownFile(const CellContext& context, const CensusRecord& record);
// The record's anchor: FILE:OBJECT, the file as shown.
std::string anchorOf(const CellContext& context, const CensusRecord& record);
// Kinds and statuses as the page writes them, everywhere the same.
std::string kindWord(const std::string& kind);
std::string statusWord(const std::string& status);

void appendCell(std::string* out, const CellContext& context, const CensusRecord& record, size_t index,
                const Column& column);

// The text that the cell shows, without its markup: the figures of the
// columns shown only on demand travel as such in the page's data.
std::string cellText(const CellContext& context, const CensusRecord& record, size_t index, const Column& column);

}  // namespace cyclomat

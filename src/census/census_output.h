// Census output: records as JSON Lines, CSV rows or cyclomat's reports.
#pragma once

#include <cstdio>
#include <string>

#include "census/census_record.h"

namespace cyclomat {

// One JSON object on one line.
void writeJsonLine(FILE* out, const CensusRecord& record);
// The same line, without its line end.
std::string jsonLine(const CensusRecord& record);

// The header row: the field names, comma-separated.
void writeCsvHeader(FILE* out);

// One row: numbers as in JSON, null as an empty field, cell_periods as
// "period:count" pairs separated by spaces, text quoted when it holds a
// comma, a quote or a line end (RFC 4180), and text that a spreadsheet
// would run as a formula (=, +, -, @, tab or CR first) quoted after an
// apostrophe.
void writeCsvRow(FILE* out, const CensusRecord& record);

// The record's report. With a header, "==> HEADER <==" comes first, and a
// blank line before it unless this is the first report, as head(1) does.
void writeReport(FILE* out, const CensusRecord& record, const std::string& header, bool first);

// `text` with each byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string validUtf8(const std::string& text);

// The record's texts as JSON and CSV write them alike: each byte that is
// not part of valid UTF-8 becomes U+FFFD.
void makeTextsUtf8(nlohmann::ordered_json* fields);

// `text` as it may go to a terminal: control characters (C0, DEL, C1) and
// bytes that are not UTF-8 as \n, \t, \r or \xHH.
std::string terminalText(const std::string& text);

// The label of a record in report headers: its file, and with several
// objects to a file, the object's number.
std::string recordLabel(const CensusRecord& record, bool split);

}  // namespace cyclomat

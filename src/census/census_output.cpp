// Census output: the three streamed formats, field by field in record order.
#include "census/census_output.h"

namespace cyclomat {

namespace {

using nlohmann::ordered_json;

std::string dumpValue(const ordered_json& value) {
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::string csvQuoted(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string csvField(const ordered_json& value) {
  if (value.is_null()) return "";
  if (value.is_string()) return csvQuoted(value.get<std::string>());
  if (value.is_array()) {
    std::string pairs;
    for (const ordered_json& entry : value) {
      if (!pairs.empty()) pairs += ' ';
      pairs += dumpValue(entry["period"]) + ":" + dumpValue(entry["count"]);
    }
    return pairs;
  }
  return dumpValue(value);
}

}  // namespace

void writeJsonLine(FILE* out, const CensusRecord& record) {
  std::string line = dumpValue(record.fields);
  line += '\n';
  fwrite(line.data(), 1, line.size(), out);
}

void writeCsvHeader(FILE* out) {
  std::string row;
  for (int i = 0; i < kRecordFieldCount; ++i) {
    if (i > 0) row += ',';
    row += kRecordFields[i];
  }
  row += '\n';
  fwrite(row.data(), 1, row.size(), out);
}

void writeCsvRow(FILE* out, const CensusRecord& record) {
  std::string row;
  for (int i = 0; i < kRecordFieldCount; ++i) {
    if (i > 0) row += ',';
    row += csvField(record.fields[kRecordFields[i]]);
  }
  row += '\n';
  fwrite(row.data(), 1, row.size(), out);
}

void writeReport(FILE* out, const CensusRecord& record, const std::string& header, bool first) {
  if (!header.empty()) fprintf(out, "%s==> %s <==\n", first ? "" : "\n", header.c_str());
  fwrite(record.report.data(), 1, record.report.size(), out);
}

std::string recordLabel(const CensusRecord& record, bool split) {
  std::string label = record.fields["file"].get<std::string>();
  if (split) label += " (object " + dumpValue(record.fields["object"]) + ")";
  return label;
}

}  // namespace cyclomat

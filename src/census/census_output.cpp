// Census output: the three streamed formats, field by field in record order.
#include "census/census_output.h"

namespace cyclomat {

namespace {

using nlohmann::ordered_json;

// The length of the valid UTF-8 sequence at `at`, or 0 (RFC 3629: no
// overlong forms, no surrogates, nothing above U+10FFFF).
size_t utf8Length(const std::string& text, size_t at) {
  // Plain char may be signed, which would make bytes from 0x80 up compare as negative.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  // Leads 0xc0 and 0xc1 could only begin overlong forms, 0xf5 and above lie past U+10FFFF, and
  // 0x80 to 0xbf only continue a sequence.
  size_t length = lead >= 0xc2 && lead <= 0xdf   ? 2
                  : lead >= 0xe0 && lead <= 0xef ? 3
                  : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                 : 0;
  // A sequence cut off by the end of the text is invalid, and the loop below must not read past
  // it.
  if (length == 0 || at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xc0) != 0x80) return 0;
  }
  unsigned char second = byte(at + 1);
  // Four leads narrow the range of the second byte: after 0xe0 or 0xf0 a low one is overlong,
  // after 0xed a high one is a surrogate (ed a0 80 would be U+D800), and after 0xf4 a high one
  // exceeds U+10FFFF.
  if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second > 0x9f) || (lead == 0xf0 && second < 0x90) ||
      (lead == 0xf4 && second > 0x8f)) {
    return 0;
  }
  return length;
}

std::string dumpValue(const ordered_json& value) {
  // Indent -1 keeps the value on one line. The replace handler matters because dump throws on
  // invalid UTF-8 by default.
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// A text cell that a spreadsheet would take for a formula (one that begins
// with =, +, -, @, a tab or a carriage return) gets an apostrophe first, which
// spreadsheets show as text, and quotes.
std::string csvQuoted(const std::string& text) {
  const bool formula = !text.empty() && std::string("=+-@\t\r").find(text[0]) != std::string::npos;
  if (!formula && text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = formula ? "\"'" : "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string csvField(const ordered_json& value) {
  if (value.is_null()) return "";
  if (value.is_string()) return csvQuoted(value.get<std::string>());
  // Cell periods as pairs, any other list (the ships emitted) as its JSON.
  if (value.is_array() && (value.empty() || !value[0].contains("period"))) return csvQuoted(value.dump());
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

std::string jsonLine(const CensusRecord& record) { return dumpValue(record.fields); }

void writeJsonLine(FILE* out, const CensusRecord& record) {
  std::string line = jsonLine(record);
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
    // Fields are looked up by name in a const record, so each name in kRecordFields must be
    // present, as null if it has no figure.
    row += csvField(record.fields[kRecordFields[i]]);
  }
  row += '\n';
  fwrite(row.data(), 1, row.size(), out);
}

void writeReport(FILE* out, const CensusRecord& record, const std::string& header, bool first) {
  if (!header.empty()) fprintf(out, "%s==> %s <==\n", first ? "" : "\n", header.c_str());
  // Written as it stands, with no line end added.
  fwrite(record.report.data(), 1, record.report.size(), out);
}

std::string validUtf8(const std::string& text) {
  std::string valid;
  for (size_t at = 0; at < text.size();) {
    size_t length = utf8Length(text, at);
    if (length == 0) {
      valid += "\xef\xbf\xbd";
      // Only one byte is skipped, so the next may start a valid sequence; a cut-off e2 82 gives
      // two replacement characters.
      ++at;
    } else {
      valid.append(text, at, length);
      at += length;
    }
  }
  return valid;
}

void makeTextsUtf8(ordered_json* fields) {
  for (auto& value : *fields) {
    if (!value.is_string()) continue;
    const std::string& text = value.get_ref<const std::string&>();
    // csvField copies the bytes of strings unchanged, so the repair has to happen before output.
    // The copy is finished before the assignment because text refers into value.
    std::string valid = validUtf8(text);
    if (valid != text) value = std::move(valid);
  }
}

std::string terminalText(const std::string& text) {
  std::string shown;
  for (size_t at = 0; at < text.size();) {
    size_t length = utf8Length(text, at);
    unsigned char c = static_cast<unsigned char>(text[at]);
    // U+0080 to U+009F are valid UTF-8 (c2 80 to c2 9f) but act as controls on some terminals.
    bool c1 = length == 2 && c == 0xc2 && static_cast<unsigned char>(text[at + 1]) < 0xa0;
    if (length > 1 && !c1) {
      shown.append(text, at, length);
      at += length;
      continue;
    }
    if (length == 1 && c >= 0x20 && c != 0x7f) {
      shown += static_cast<char>(c);
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c == '\r') {
      shown += "\\r";
    } else {
      // A C1 control shows both of its bytes, such as \xc2\x9b; other bytes that land here show
      // one, such as \x1b for escape.
      for (size_t i = 0; i < (c1 ? 2u : 1u); ++i) {
        char hex[8];
        snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(text[at + i]));
        shown += hex;
      }
      at += c1 ? 1 : 0;
    }
    ++at;
  }
  return shown;
}

std::string recordLabel(const CensusRecord& record, bool split) {
  std::string label = record.fields["file"].get<std::string>();
  if (split) label += " (object " + dumpValue(record.fields["object"]) + ")";
  return label;
}

}  // namespace cyclomat

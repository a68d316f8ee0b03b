// Page text: the writer, the escapes and the record access of the page.
#include "page/page_text.h"

namespace cyclomat {

namespace {

constexpr size_t kFlushBytes = 1 << 20;

// The length of the UTF-8 sequence at text[i], or 0 when it is not one
// (overlong forms, surrogates and code points above U+10FFFF included).
size_t utf8Length(const std::string& text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char first = byte(i);
  if (first < 0x80) return 1;
  // Bytes 0x80 to 0xc1 cannot start a sequence: they are continuation bytes, or leads that could
  // only spell overlong forms.
  size_t length = first >= 0xf0 ? 4 : first >= 0xe0 ? 3 : first >= 0xc2 ? 2 : 0;
  // The length test comes before the continuation bytes are read, so a sequence cut off by the end
  // of the text gives 0.
  if (length == 0 || first > 0xf4 || i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xc0) != 0x80) return 0;
  }
  const unsigned char second = byte(i + 1);
  // Some leads narrow the range of the second byte. ED A0 80, for example, would decode to the
  // surrogate U+D800.
  if ((first == 0xe0 && second < 0xa0) || (first == 0xed && second >= 0xa0) || (first == 0xf0 && second < 0x90) ||
      (first == 0xf4 && second >= 0x90)) {
    return 0;
  }
  return length;
}

}  // namespace

void flush(PageWriter* page) {
  // A short write clears ok, and nothing here sets it again. The text is dropped either way, so a
  // failed write is not retried.
  if (!page->text.empty() && fwrite(page->text.data(), 1, page->text.size(), page->out) != page->text.size()) {
    page->ok = false;
  }
  page->text.clear();
}

void flushWhenLarge(PageWriter* page) {
  if (page->text.size() >= kFlushBytes) flush(page);
}

bool isUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const size_t length = utf8Length(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

void appendEscaped(std::string* out, const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    const size_t length = utf8Length(text, i);
    if (length == 0) {
      const unsigned char byte = static_cast<unsigned char>(c);
      *out += "\\x";
      *out += kHex[byte >> 4];
      *out += kHex[byte & 15];
      // Only one byte is consumed, so the next is tried as a fresh start: a lone E9 before "a"
      // gives \xE9 and then "a".
      ++i;
      continue;
    }
    switch (c) {
      case '&': *out += "&amp;"; break;
      case '<': *out += "&lt;"; break;
      case '>': *out += "&gt;"; break;
      case '"': *out += "&quot;"; break;
      case '\'': *out += "&#39;"; break;
      // Multi-byte sequences land here too, since their lead byte matches no case, and are copied
      // whole.
      default: out->append(text, i, length);
    }
    i += length;
  }
}

void appendBase64(std::string* out, const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const size_t n = bytes.size();
  // Four digits for each group of three bytes begun: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out->reserve(out->size() + (n + 2) / 3 * 4);
  for (size_t i = 0; i < n; i += 3) {
    // Missing bytes count as zero bits. The single byte FF makes the group FF0000, digits 63 and
    // 48, and so "/w==".
    uint32_t group = static_cast<uint32_t>(bytes[i]) << 16;
    if (i + 1 < n) group |= static_cast<uint32_t>(bytes[i + 1]) << 8;
    if (i + 2 < n) group |= bytes[i + 2];
    *out += kDigits[group >> 18];
    *out += kDigits[(group >> 12) & 63];
    *out += i + 1 < n ? kDigits[(group >> 6) & 63] : '=';
    *out += i + 2 < n ? kDigits[group & 63] : '=';
  }
}

void appendScriptJson(std::string* out, const PageJson& value) {
  // With the default error handler, dump would throw on bytes that are not UTF-8.
  const std::string text = value.dump(-1, ' ', false, PageJson::error_handler_t::replace);
  // "<" occurs only inside strings, where \u003c reads the same.
  for (char c : text) {
    if (c == '<') {
      *out += "\\u003c";
    } else {
      *out += c;
    }
  }
}

const PageJson& fieldOf(const CensusRecord& record, const char* name) {
  // Static, so that the reference returned for a missing field stays valid after the call.
  static const PageJson kNull;
  auto it = record.fields.find(name);
  return it == record.fields.end() ? kNull : *it;
}

std::string textOf(const PageJson& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "";
  return value.dump();
}

bool isOk(const CensusRecord& record) {
  const PageJson& status = fieldOf(record, "status");
  // The type is tested first because get would throw on a number or null.
  return status.is_string() && status.get<std::string>() == "ok";
}

std::string formatted(const char* format, double value) {
  char text[64];
  // The format must take exactly one double; results longer than 63 characters are cut.
  snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace cyclomat

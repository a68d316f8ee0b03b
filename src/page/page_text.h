// Page text: the page as it is written out, the escaping of every text that
// comes from outside (file names, #N names, messages), and the record access
// that the page's parts share.
#pragma once

#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "census/census_record.h"

namespace cyclomat {

using PageJson = nlohmann::ordered_json;

// The page text, written out whenever it has grown past a megabyte.
struct PageWriter {
  FILE* out;
  std::string text;
  bool ok;
};

void flushWhenLarge(PageWriter* page);
void flush(PageWriter* page);

// HTML text or attribute value: the five special characters as references,
// and bytes that are not UTF-8 (a Latin-1 file name) as \xHH, so that nothing
// of the name is lost or replaced without a word.
void appendEscaped(std::string* out, const std::string& text);
bool isUtf8(const std::string& text);

// Standard base64 with padding.
void appendBase64(std::string* out, const std::vector<uint8_t>& bytes);

// A JSON value inside a script element: "<" written as \u003c, so that no
// text of it can end the element; bytes that are not UTF-8 become U+FFFD.
void appendScriptJson(std::string* out, const PageJson& value);

const PageJson& fieldOf(const CensusRecord& record, const char* name);
// The field as text: a string as it is, a number as JSON writes it, null as "".
std::string textOf(const PageJson& value);
bool isOk(const CensusRecord& record);

std::string formatted(const char* format, double value);

}  // namespace cyclomat

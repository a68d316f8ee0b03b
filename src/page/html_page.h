// Census page: the records of a census as one self-contained HTML page, with a
// summary, a sortable table, the period maps and the cycle animations.
#pragma once

#include <cstdio>
#include <vector>

#include "census/census_record.h"

namespace cyclomat {

constexpr int kDefaultThumbnailLimit = 2000;

struct HtmlPageOptions {
  // Above this many records the page holds no pictures, so that it stays
  // quick to open; the table is there all the same.
  int thumbnailLimit = kDefaultThumbnailLimit;
};

// Writes the whole page for `records`, in the order given, to `out`: every
// style and script inline, each record's mapPng and cycleGif (when not empty)
// embedded as data URIs. All text from the records is escaped. Returns false
// when a write to `out` failed.
bool writeHtmlPage(FILE* out, const std::vector<CensusRecord>& records, const HtmlPageOptions& options);

}  // namespace cyclomat

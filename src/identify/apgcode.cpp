// Apgcode: strips of five rows, one character per column, runs of blank
// columns shortened; the best over phases and orientations.
#include "identify/apgcode.h"

#include <algorithm>
#include <cstdint>

#include "identify/plane_cycle.h"

namespace cyclomat {

namespace {

constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr int64_t kMaxBoxCells = 40000;
constexpr size_t kMaxCodeLength = 1280;

// A code being written, checked character by character against its limit.
struct CodeText {
  char text[kMaxCodeLength];
  size_t length;
};

// One character, or false when the code would pass `limit`.
inline bool put(CodeText* code, size_t limit, char c) {
  if (code->length >= limit) return false;
  code->text[code->length++] = c;
  return true;
}

// k > 0 blank columns that a non-blank one follows in the same strip.
bool putBlankRun(CodeText* code, size_t limit, int k) {
  for (; k >= 40; k -= 39) {
    if (!put(code, limit, 'y') || !put(code, limit, 'z')) return false;
  }
  if (k == 1) return put(code, limit, '0');
  if (k == 2) return put(code, limit, 'w');
  if (k == 3) return put(code, limit, 'x');
  return k < 4 || (put(code, limit, 'y') && put(code, limit, kDigits[k - 4]));
}

void resize(PhaseBits* picture, int width, int height) {
  picture->width = width;
  picture->height = height;
  picture->words = (width + 63) / 64;
  picture->bits.assign(static_cast<size_t>(picture->words) * height, 0);
}

void setCell(PhaseBits* picture, int x, int y) {
  picture->bits[static_cast<size_t>(y) * picture->words + x / 64] |= uint64_t{1} << (x % 64);
}

// The code of a picture read with its rows upside down (`flipRows`) and its
// columns right to left (`flipColumns`), or false once it would pass
// `limit` characters. Blank columns are stepped over a word at a time.
bool encode(const PhaseBits& p, bool flipRows, bool flipColumns, size_t limit, CodeText* code) {
  code->length = 0;
  const uint64_t* rows[5];
  for (int top = 0; top < p.height; top += 5) {
    if (top > 0 && !put(code, limit, 'z')) return false;
    const int count = std::min(5, p.height - top);
    for (int w = 0; w < count; ++w) {
      int y = flipRows ? p.height - 1 - (top + w) : top + w;
      rows[w] = p.bits.data() + static_cast<size_t>(y) * p.words;
    }
    int previous = -1;  // the image column of the strip's last non-blank column
    for (int k = 0; k < p.words; ++k) {
      int word = flipColumns ? p.words - 1 - k : k;
      uint64_t any = 0;
      for (int w = 0; w < count; ++w) any |= rows[w][word];
      while (any != 0) {
        int bit = flipColumns ? 63 - __builtin_clzll(any) : __builtin_ctzll(any);
        any &= ~(uint64_t{1} << bit);
        int value = 0;
        for (int w = 0; w < count; ++w) value |= static_cast<int>(rows[w][word] >> bit & 1) << w;
        int x = word * 64 + bit;
        int column = flipColumns ? p.width - 1 - x : x;
        if (column > previous + 1 && !putBlankRun(code, limit, column - previous - 1)) return false;
        previous = column;
        if (!put(code, limit, kDigits[value])) return false;
      }
    }
  }
  return true;
}

// True when the code is better than the best so far: shorter, or as long
// and smaller in byte order.
bool beats(const CodeText& code, const PhaseCodeBest& best) {
  if (!best.any) return true;
  if (code.length != best.code.size()) return code.length < best.code.size();
  return best.code.compare(0, std::string::npos, code.text, code.length) > 0;
}

}  // namespace

std::string phaseCode(const std::vector<unsigned char>& cells, int width, int height) {
  PhaseBits picture;
  resize(&picture, width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (cells[static_cast<size_t>(y) * width + x] != 0) setCell(&picture, x, y);
    }
  }
  CodeText code;
  return encode(picture, false, false, kMaxCodeLength, &code) ? std::string(code.text, code.length) : "";
}

void offerPhaseCode(const std::vector<SparseRow>& rows, PhaseCodeBest* best) {
  if (rows.empty()) return;
  const RowsBox box = boxOfRows(rows);
  const int64_t width = box.maxX - box.minX + 1;
  const int64_t height = box.maxY - box.minY + 1;
  if ((width + 2) * (height + 2) > kMaxBoxCells) return;
  // Every non-blank column of an upright reading is at least one character,
  // every strip after the first one 'z'; so for a transposed one with rows.
  // An orientation whose bound passes the best code's length cannot win.
  const int64_t firstWord = box.minX >> 6;
  std::vector<uint64_t> columnWords(static_cast<size_t>((box.maxX >> 6) - firstWord + 1), 0);
  int64_t lines = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i == 0 || rows[i].y != rows[i - 1].y) ++lines;
    columnWords[static_cast<size_t>((rows[i].x >> 6) - firstWord)] |= rows[i].bits;
  }
  int64_t columns = 0;
  for (uint64_t word : columnWords) columns += __builtin_popcountll(word);
  const int64_t lowerUpright = columns + (height + 4) / 5 - 1;
  const int64_t lowerTransposed = lines + (width + 4) / 5 - 1;
  if (best->any && std::min(lowerUpright, lowerTransposed) > static_cast<int64_t>(best->code.size())) return;
  // The phase and its transpose: the eight orientations read one of them
  // with rows, columns or both reversed.
  PhaseBits& up = best->upright;
  PhaseBits& across = best->transposed;
  resize(&up, static_cast<int>(width), static_cast<int>(height));
  resize(&across, static_cast<int>(height), static_cast<int>(width));
  for (const SparseRow& row : rows) {
    for (uint64_t bits = row.bits; bits != 0; bits &= bits - 1) {
      int x = static_cast<int>(row.x + __builtin_ctzll(bits) - box.minX);
      int y = static_cast<int>(row.y - box.minY);
      setCell(&up, x, y);
      setCell(&across, y, x);
    }
  }
  CodeText code;
  for (int o = 0; o < 8; ++o) {
    // A code longer than the best so far cannot win: its encoding stops early.
    const size_t limit = best->any ? best->code.size() : kMaxCodeLength;
    if ((o < 4 ? lowerUpright : lowerTransposed) > static_cast<int64_t>(limit)) continue;
    if (encode(o < 4 ? up : across, (o & 1) != 0, (o & 2) != 0, limit, &code) && beats(code, *best)) {
      best->any = true;
      best->code.assign(code.text, code.length);
    }
  }
}

std::string apgcodeOf(char kind, long number, const PhaseCodeBest& best) {
  std::string prefix = best.any ? std::string("x") + kind : std::string("ov_") + kind;
  std::string code = prefix + std::to_string(number);
  if (best.any) code += "_" + best.code;
  return code;
}

}  // namespace cyclomat

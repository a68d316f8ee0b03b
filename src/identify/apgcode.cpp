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

// k blank columns that a non-blank one follows in the same strip.
void appendBlankRun(int k, std::string* code) {
  for (; k >= 40; k -= 39) *code += "yz";
  if (k == 1) {
    *code += '0';
  } else if (k == 2) {
    *code += 'w';
  } else if (k == 3) {
    *code += 'x';
  } else if (k >= 4) {
    *code += 'y';
    *code += kDigits[k - 4];
  }
}

bool better(const std::string& a, const std::string& b) { return a.size() != b.size() ? a.size() < b.size() : a < b; }

}  // namespace

namespace {

// A picture as rows of bits: bit j of word k of row y is cell (64 k + j, y).
struct BitPicture {
  int width = 0;
  int height = 0;
  int words = 0;  // per row
  std::vector<uint64_t> bits;
};

void resize(BitPicture* picture, int width, int height) {
  picture->width = width;
  picture->height = height;
  picture->words = (width + 63) / 64;
  picture->bits.assign(static_cast<size_t>(picture->words) * height, 0);
}

void setCell(BitPicture* picture, int x, int y) {
  picture->bits[static_cast<size_t>(y) * picture->words + x / 64] |= uint64_t{1} << (x % 64);
}

// The code of a picture read with its rows upside down (`flipRows`) and its
// columns right to left (`flipColumns`), or false once it would pass
// `maxLength`. Blank columns are stepped over a word at a time.
bool encode(const BitPicture& p, bool flipRows, bool flipColumns, size_t maxLength, std::string* code) {
  code->clear();
  const uint64_t* rows[5];
  for (int top = 0; top < p.height; top += 5) {
    if (top > 0) *code += 'z';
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
        int x = word * 64 + bit;
        int value = 0;
        for (int w = 0; w < count; ++w) value |= static_cast<int>(rows[w][word] >> bit & 1) << w;
        int column = flipColumns ? p.width - 1 - x : x;
        appendBlankRun(column - previous - 1, code);
        previous = column;
        *code += kDigits[value];
      }
    }
    if (code->size() > maxLength) return false;
  }
  return true;
}

void offer(const std::string& code, PhaseCodeBest* best) {
  if (!best->any || better(code, best->code)) {
    best->any = true;
    best->code = code;
  }
}

}  // namespace

std::string phaseCode(const std::vector<unsigned char>& cells, int width, int height) {
  BitPicture picture;
  resize(&picture, width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (cells[static_cast<size_t>(y) * width + x] != 0) setCell(&picture, x, y);
    }
  }
  std::string code;
  return encode(picture, false, false, kMaxCodeLength, &code) ? code : "";
}

void offerPhaseCode(const std::vector<SparseRow>& rows, PhaseCodeBest* best) {
  if (rows.empty()) return;
  const RowsBox box = boxOfRows(rows);
  const int64_t minX = box.minX;
  const int64_t minY = box.minY;
  const int64_t width = box.maxX - minX + 1;
  const int64_t height = box.maxY - minY + 1;
  if ((width + 2) * (height + 2) > kMaxBoxCells) return;
  // The phase and its transpose: the eight orientations read one of them
  // with rows, columns or both reversed.
  BitPicture upright;
  BitPicture transposed;
  resize(&upright, static_cast<int>(width), static_cast<int>(height));
  resize(&transposed, static_cast<int>(height), static_cast<int>(width));
  for (const SparseRow& row : rows) {
    for (uint64_t bits = row.bits; bits != 0; bits &= bits - 1) {
      int x = static_cast<int>(row.x + __builtin_ctzll(bits) - minX);
      int y = static_cast<int>(row.y - minY);
      setCell(&upright, x, y);
      setCell(&transposed, y, x);
    }
  }
  std::string code;
  for (int o = 0; o < 8; ++o) {
    // A code longer than the best so far cannot win: its encoding stops early.
    size_t maxLength = best->any ? best->code.size() : kMaxCodeLength;
    if (encode(o < 4 ? upright : transposed, (o & 1) != 0, (o & 2) != 0, maxLength, &code)) offer(code, best);
  }
}

std::string apgcodeOf(char kind, long number, const PhaseCodeBest& best) {
  std::string prefix = best.any ? std::string("x") + kind : std::string("ov_") + kind;
  std::string code = prefix + std::to_string(number);
  if (best.any) code += "_" + best.code;
  return code;
}

}  // namespace cyclomat

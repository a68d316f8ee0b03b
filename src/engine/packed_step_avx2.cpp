// Packed step, AVX2 form: the portable kernel's bit-sliced sums on four rows
// of a word column at once, 256 cells per operation. Only these functions are
// compiled for AVX2 (by attribute, not by a flag for the whole program), so
// the program still runs on any x86-64; a step takes this form only where the
// processor reports the instructions (and the writing of fresh planes with
// GFNI only where it reports those too). Elsewhere the file is empty stubs.
#include "engine/packed_kernels.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

#include <immintrin.h>

#define CYCLOMAT_AVX2 __attribute__((target("avx2")))
#define CYCLOMAT_AVX2_GFNI __attribute__((target("avx2,gfni")))

namespace cyclomat {

namespace {

using Lanes = __m256i;  // one word of each of four consecutive rows

CYCLOMAT_AVX2 inline Lanes loadLanes(const uint64_t* words) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words));
}

CYCLOMAT_AVX2 inline void storeLanes(uint64_t* words, Lanes v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(words), v);
}

CYCLOMAT_AVX2 inline Lanes everyLane(uint64_t word) { return _mm256_set1_epi64x(static_cast<long long>(word)); }

// &, | and ^ of two Lanes are the compiler's own vector operations; a & ~b
// has one instruction of its own.
CYCLOMAT_AVX2 inline Lanes andNot(Lanes a, Lanes b) { return _mm256_andnot_si256(b, a); }

// The OR of the four lanes.
CYCLOMAT_AVX2 inline uint64_t foldLanes(Lanes v) {
  const __m128i half = _mm_or_si128(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  return static_cast<uint64_t>(_mm_cvtsi128_si64(half)) | static_cast<uint64_t>(_mm_extract_epi64(half, 1));
}

// sumRows, four rows an operation; the last rows go the portable way.
CYCLOMAT_AVX2 inline void sumRowsAvx2(const uint64_t* __restrict left, const uint64_t* __restrict centre,
                                      const uint64_t* __restrict right, int rows, uint64_t* __restrict h0,
                                      uint64_t* __restrict h1) {
  int r = 0;
  for (; r + 4 <= rows; r += 4) {
    const Lanes c = loadLanes(centre + r);
    const Lanes l = _mm256_slli_epi64(c, 1) | _mm256_srli_epi64(loadLanes(left + r), 63);
    const Lanes rr = _mm256_srli_epi64(c, 1) | _mm256_slli_epi64(loadLanes(right + r), 63);
    const Lanes lc = l ^ c;
    storeLanes(h0 + r, lc ^ rr);
    storeLanes(h1 + r, (l & c) | (rr & lc));
  }
  sumRows(left + r, centre + r, right + r, rows - r, h0 + r, h1 + r);
}

// stepBand, four rows an operation, with the same inputs and results; the
// rows past the last group of four go through the portable stepBand. With
// kSkip it skips groups of four quiet rows.
template <bool kLife, Usage kUsage, bool kStart, bool kSkip>
CYCLOMAT_AVX2 inline BandChange stepBandAvx2(const uint64_t* __restrict h0, const uint64_t* __restrict h1,
                                             const uint64_t* __restrict old, const uint64_t* __restrict start,
                                             uint64_t* __restrict out, int rows, uint64_t columnMask,
                                             const RuleWords& rule, uint64_t* __restrict used, int* quietRows) {
  const Lanes mask = everyLane(columnMask);
  Lanes any = _mm256_setzero_si256();
  Lanes fromStart = _mm256_setzero_si256();
  Lanes acc[kNeighbourSumCount];
  if (kUsage != Usage::kNone) {
    for (Lanes& a : acc) a = _mm256_setzero_si256();
  }
  constexpr int kFewCount = fewSumsLookedFor(kUsage);
  Lanes fewFlip[kMostFewSums][5];
  if (kFewCount > 0) {
    for (int c = 0; c < kFewCount; ++c) {
      for (int i = 0; i < 5; ++i) fewFlip[c][i] = everyLane(rule.few.flip[c][i]);
    }
  }
  Lanes deadNext[10];
  Lanes flip[10];
  if (!kLife) {
    for (int n = 0; n < 10; ++n) {
      deadNext[n] = everyLane(rule.deadNext[n]);
      flip[n] = everyLane(rule.flip[n]);
    }
  }
  int quiet = 0;
  int r = 0;
  for (; r + 4 <= rows; r += 4) {
    // Rows r ... r + 3 add the horizontal sums of the rows above (h[r]),
    // their own (h[r + 1]) and below (h[r + 2]) into s3 s2 s1 s0.
    const Lanes a0 = loadLanes(h0 + r), b0 = loadLanes(h0 + r + 1), c0 = loadLanes(h0 + r + 2);
    const Lanes a1 = loadLanes(h1 + r), b1 = loadLanes(h1 + r + 1), c1 = loadLanes(h1 + r + 2);
    if (kSkip) {
      const Lanes near = a0 | b0 | c0 | a1 | b1 | c1;
      if (_mm256_testz_si256(near, near)) {
        storeLanes(out + r, _mm256_setzero_si256());
        if (kStart) fromStart = fromStart | loadLanes(start + r);
        quiet += 4;
        continue;
      }
    }
    const Lanes ab = a0 ^ b0;
    const Lanes s0 = ab ^ c0;
    const Lanes k0 = (a0 & b0) | (c0 & ab);
    const Lanes p = a1 ^ b1, q = a1 & b1, x = c1 ^ k0, t = c1 & k0;
    const Lanes s1 = p ^ x;
    const Lanes s2 = q ^ t ^ (p & x);
    const Lanes s3 = q & t;
    const Lanes alive = loadLanes(old + r);

    Lanes next;
    if (kLife) {
      next = andNot(s1 & s0, s2) | andNot(alive & s2, s1 | s0);
    } else {
      Lanes v[10];
      for (int n = 0; n < 10; ++n) v[n] = deadNext[n] ^ (alive & flip[n]);
      const Lanes m0 = v[0] ^ (s0 & (v[0] ^ v[1]));
      const Lanes m1 = v[2] ^ (s0 & (v[2] ^ v[3]));
      const Lanes m2 = v[4] ^ (s0 & (v[4] ^ v[5]));
      const Lanes m3 = v[6] ^ (s0 & (v[6] ^ v[7]));
      const Lanes m4 = v[8] ^ (s0 & (v[8] ^ v[9]));
      const Lanes u0 = m0 ^ (s1 & (m0 ^ m1));
      const Lanes u1 = m2 ^ (s1 & (m2 ^ m3));
      const Lanes w = u0 ^ (s2 & (u0 ^ u1));
      next = w ^ (s3 & (w ^ m4));
    }
    next = next & mask;
    storeLanes(out + r, next);
    any = any | (next ^ alive);
    if (kStart) fromStart = fromStart | (next ^ loadLanes(start + r));

    if (kFewCount > 0) {
      for (int c = 0; c < kFewCount; ++c) {
        const Lanes* f = fewFlip[c];
        acc[c] = acc[c] | ((((alive ^ f[0]) & mask) & (s3 ^ f[1])) & ((s2 ^ f[2]) & (s1 ^ f[3])) & (s0 ^ f[4]));
      }
    }
    if (kUsage == Usage::kAll) {
      const Lanes lo00 = andNot(mask, s1 | s0), lo01 = andNot(s0, s1), lo10 = andNot(s1, s0), lo11 = s1 & s0;
      const Lanes low = andNot(mask, s3 | s2);
      const Lanes eq[10] = {low & lo00, low & lo01, low & lo10, low & lo11, s2 & lo00,
                            s2 & lo01,  s2 & lo10,  s2 & lo11,  andNot(s3, s0), s3 & s0};
      const Lanes dead = andNot(mask, alive);
      for (int n = 0; n <= 8; ++n) acc[n] = acc[n] | (dead & eq[n]);
      for (int n = 1; n <= 9; ++n) acc[kSurvivalOffset + n - 1] = acc[kSurvivalOffset + n - 1] | (alive & eq[n]);
    }
  }
  BandChange change = {foldLanes(any), foldLanes(fromStart)};
  if (kFewCount > 0) {
    uint64_t found[kMostFewSums];
    for (int c = 0; c < kFewCount; ++c) found[c] = foldLanes(acc[c]);
    noteFewSums(rule.few, found, kFewCount, used);
  }
  if (kUsage == Usage::kAll) {
    for (int s = 0; s < kNeighbourSumCount; ++s) used[s] |= foldLanes(acc[s]);
  }
  if (kSkip && quiet > 0) {
    noteQuietCells<kUsage>(rule, columnMask, used);
    *quietRows += quiet;
  }
  if (r < rows) {
    const BandChange tail = stepBand<kLife, kUsage, kStart, kSkip>(h0 + r, h1 + r, old + r,
                                                                   kStart ? start + r : nullptr, out + r, rows - r,
                                                                   columnMask, rule, used, quietRows);
    change.any |= tail.any;
    change.fromStart |= tail.fromStart;
  }
  return change;
}

// The strip kernel of the walk over the tiles: the two passes above.
struct Avx2Strips {
  CYCLOMAT_AVX2 static void sumRows(const uint64_t* left, const uint64_t* centre, const uint64_t* right, int rows,
                                    uint64_t* h0, uint64_t* h1) {
    sumRowsAvx2(left, centre, right, rows, h0, h1);
  }

  template <bool kLife, Usage kUsage, bool kStart, bool kSkip>
  CYCLOMAT_AVX2 static BandChange stepBand(const uint64_t* h0, const uint64_t* h1, const uint64_t* old,
                                           const uint64_t* start, uint64_t* out, int rows, uint64_t columnMask,
                                           const RuleWords& rule, uint64_t* used, int* quietRows) {
    return stepBandAvx2<kLife, kUsage, kStart, kSkip>(h0, h1, old, start, out, rows, columnMask, rule, used,
                                                      quietRows);
  }

  static constexpr bool kSkipsQuietRows = true;

  template <bool kLife, Usage kUsage, bool kStart, bool kSkip = false>
  CYCLOMAT_AVX2 static void step(const Strip& strip, const uint64_t* start, const RuleWords& rule, uint64_t* used,
                                 BandChange* bandChange, int* quietRows = nullptr) {
    stepStrip<Avx2Strips, kLife, kUsage, kStart, kSkip>(strip, start, rule, used, bandChange, quietRows);
  }
};

// swapBlocks in each of the four lanes.
struct LaneSwaps {
  CYCLOMAT_AVX2 static inline void blocks(Lanes& low, Lanes& high, int shift, uint64_t mask) {
    const Lanes t = (_mm256_srli_epi64(low, shift) ^ high) & everyLane(mask);
    high = high ^ t;
    low = low ^ _mm256_slli_epi64(t, shift);
  }
};

// Words 0 ... 3 of four rows, one row a lane of w[0 ... 3], become the four
// rows, one a vector of their words 0 ... 3.
CYCLOMAT_AVX2 inline void transposeLanes(const Lanes* w, Lanes* rows) {
  const Lanes t0 = _mm256_unpacklo_epi64(w[0], w[1]);
  const Lanes t1 = _mm256_unpackhi_epi64(w[0], w[1]);
  const Lanes t2 = _mm256_unpacklo_epi64(w[2], w[3]);
  const Lanes t3 = _mm256_unpackhi_epi64(w[2], w[3]);
  rows[0] = _mm256_permute2x128_si256(t0, t2, 0x20);
  rows[1] = _mm256_permute2x128_si256(t1, t3, 0x20);
  rows[2] = _mm256_permute2x128_si256(t0, t2, 0x31);
  rows[3] = _mm256_permute2x128_si256(t1, t3, 0x31);
}

// The eight generations of four rows from `at` of a word column, each
// masked by its genOn; false, when they hold no live cell.
CYCLOMAT_AVX2 inline bool loadGroup(const uint64_t* const* gens, size_t at, const Lanes* genOn, Lanes* w) {
  Lanes any = _mm256_setzero_si256();
  for (int j = 0; j < 8; ++j) {
    w[j] = loadLanes(gens[j] + at) & genOn[j];
    any = any | w[j];
  }
  return !_mm256_testz_si256(any, any);
}

// Four rows transposed as transposeGroupWith leaves them, stored from
// `bytes` on (the first row's 64 cells), one row every `width` bytes: the
// rows' 64 bytes gathered from the lanes, and a row without live cells left alone.
CYCLOMAT_AVX2 inline void storeGroup(const Lanes* w, uint8_t* bytes, int width, int cells) {
  alignas(32) Lanes rows[8];  // row i: rows[i] words 0 ... 3, rows[4 + i] words 4 ... 7
  transposeLanes(w, rows);
  transposeLanes(w + 4, rows + 4);
  for (int i = 0; i < 4; ++i, bytes += width) {
    const Lanes both = rows[i] | rows[4 + i];
    if (_mm256_testz_si256(both, both)) continue;
    if (cells == kWordBits) {
      storeLanes(reinterpret_cast<uint64_t*>(bytes), rows[i]);
      storeLanes(reinterpret_cast<uint64_t*>(bytes + 32), rows[4 + i]);
      continue;
    }
    alignas(32) uint64_t words[8];
    storeLanes(words, rows[i]);
    storeLanes(words + 4, rows[4 + i]);
    storeFreshRow(bytes, cells, words);
  }
}

// Rows y ... endRow - 1, four at a time, of the word column at `column`
// (x0 its first cell) into a fresh plane; returns the first row not written.
CYCLOMAT_AVX2 int writeFreshColumn(const uint64_t* const* gens, size_t column, const Lanes* genOn, int y, int endRow,
                                   uint8_t* plane, int width, int x0, int cells) {
  for (; y + 4 <= endRow; y += 4) {
    Lanes w[8];
    if (!loadGroup(gens, column + static_cast<size_t>(y), genOn, w)) continue;
    transposeGroupWith<Lanes, LaneSwaps>(w);
    storeGroup(w, plane + static_cast<size_t>(y) * width + x0, width, cells);
  }
  return y;
}

// The same with GFNI: the byte swaps of the transposition bring byte m of
// the eight generations into word m (the generations taken last first),
// and one affine step per word trades the bytes of each word for their
// bits: bit i of byte r of the result is bit r of byte 7 - i of the word.
CYCLOMAT_AVX2_GFNI int writeFreshColumnGfni(const uint64_t* const* gens, size_t column, const Lanes* genOn, int y,
                                            int endRow, uint8_t* plane, int width, int x0, int cells) {
  const Lanes unitBytes = everyLane(0x8040201008040201ULL);
  for (; y + 4 <= endRow; y += 4) {
    Lanes w[8];
    if (!loadGroup(gens, column + static_cast<size_t>(y), genOn, w)) continue;
    Lanes v[8];
    for (int j = 0; j < 8; ++j) v[j] = w[7 - j];
    transposeBytesWith<Lanes, LaneSwaps>(v);
    for (int m = 0; m < 8; ++m) w[m] = _mm256_gf2p8affine_epi64_epi8(unitBytes, v[m], 0);
    storeGroup(w, plane + static_cast<size_t>(y) * width + x0, width, cells);
  }
  return y;
}

}  // namespace

CYCLOMAT_AVX2 void writeFreshPlaneGroupAvx2(const PackedLayout& layout, const uint64_t* const* gens, uint8_t* plane,
                                            uint8_t writeMask, int firstRow, int endRow, bool gfni) {
  const int width = layout.width;
  const int height = layout.height;
  uint64_t genOn[8];
  Lanes genOnLanes[8];
  for (int j = 0; j < 8; ++j) {
    genOn[j] = allIf(((writeMask >> j) & 1) != 0);
    genOnLanes[j] = everyLane(genOn[j]);
  }
  for (int k = 0; k < layout.rowWords; ++k) {
    const size_t column = static_cast<size_t>(k) * height;
    const int x0 = k * kWordBits;
    const int cells = std::min(kWordBits, width - x0);
    int y = gfni ? writeFreshColumnGfni(gens, column, genOnLanes, firstRow, endRow, plane, width, x0, cells)
                 : writeFreshColumn(gens, column, genOnLanes, firstRow, endRow, plane, width, x0, cells);
    for (; y < endRow; ++y) {
      uint64_t words[8];
      for (int j = 0; j < 8; ++j) words[j] = gens[j][column + static_cast<size_t>(y)] & genOn[j];
      transposeGroup(words);
      storeFreshRow(plane + static_cast<size_t>(y) * width + x0, cells, words);
    }
  }
}

void stepTilesAvx2(PackedSteps& steps, const uint64_t* src, uint64_t* dst, const RuleWords& rule, bool life,
                   Usage usage, StepShare& share, int firstColumn, int endColumn) {
  if (life) {
    stepTilesByUsage<true, Avx2Strips>(steps, src, dst, rule, usage, share, firstColumn, endColumn);
  } else {
    stepTilesByUsage<false, Avx2Strips>(steps, src, dst, rule, usage, share, firstColumn, endColumn);
  }
}

bool avx2StepAvailable() { return __builtin_cpu_supports("avx2") != 0; }

bool gfniAvailable() { return avx2StepAvailable() && __builtin_cpu_supports("gfni") != 0; }

}  // namespace cyclomat

#else

namespace cyclomat {

// Never called: no processor here runs the AVX2 form.
void stepTilesAvx2(PackedSteps&, const uint64_t*, uint64_t*, const RuleWords&, bool, Usage, StepShare&, int, int) {}

void writeFreshPlaneGroupAvx2(const PackedLayout&, const uint64_t* const*, uint8_t*, uint8_t, int, int, bool) {}

bool avx2StepAvailable() { return false; }

bool gfniAvailable() { return false; }

}  // namespace cyclomat

#endif

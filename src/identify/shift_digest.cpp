// Shift digest: carry-less products, with the processor's instruction where
// it has one, reduced modulo X^64 + X^4 + X^3 + X + 1.
#include "identify/shift_digest.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define CYCLOMAT_CLMUL_TARGET __attribute__((target("pclmul,sse4.1,popcnt")))
#define CYCLOMAT_WIDE_CLMUL_TARGET __attribute__((target("avx512f,avx512bw,vpclmulqdq")))
#endif

namespace cyclomat {

namespace {

constexpr uint64_t kRowStride = (uint64_t{1} << 32) + 1;  // K
constexpr uint64_t kGroupOrder = ~uint64_t{0};  // 2^64 - 1: X^(2^64 - 1) = 1

struct Wide {
  uint64_t low;
  uint64_t high;
};

Wide portableProduct(uint64_t a, uint64_t b) {
  Wide p = {0, 0};
  for (int i = 0; i < 64; ++i) {
    if (b >> i & 1) {
      p.low ^= a << i;
      if (i > 0) p.high ^= a >> (64 - i);
    }
  }
  return p;
}

// high X^64 = high (X^4 + X^3 + X + 1); the at most 4 bits that spill past
// X^63 fold in once more.
uint64_t reduce(Wide p) {
  const uint64_t h = p.high;
  const uint64_t spill = (h >> 63) ^ (h >> 61) ^ (h >> 60);
  return p.low ^ h ^ (h << 1) ^ (h << 3) ^ (h << 4) ^ spill ^ (spill << 1) ^ (spill << 3) ^ (spill << 4);
}

#ifdef CYCLOMAT_CLMUL_TARGET
CYCLOMAT_CLMUL_TARGET Wide clmulProduct(uint64_t a, uint64_t b) {
  __m128i p = _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(a)),
                                   _mm_cvtsi64_si128(static_cast<long long>(b)), 0x00);
  return {static_cast<uint64_t>(_mm_cvtsi128_si64(p)), static_cast<uint64_t>(_mm_extract_epi64(p, 1))};
}

bool haveClmul() {
  static const bool have =
      __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("popcnt");
  return have;
}

bool haveWideClmul() {
  static const bool have = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                           __builtin_cpu_supports("vpclmulqdq");
  return have;
}
#endif

uint64_t multiply(uint64_t a, uint64_t b) {
#ifdef CYCLOMAT_CLMUL_TARGET
  if (haveClmul()) return reduce(clmulProduct(a, b));
#endif
  return reduce(portableProduct(a, b));
}

// X^e for e taken modulo the group's order.
uint64_t powerOfX(uint64_t e) {
  uint64_t result = 1;
  uint64_t base = 2;  // X
  for (; e != 0; e >>= 1, base = multiply(base, base)) {
    if (e & 1) result = multiply(result, base);
  }
  return result;
}

__extension__ typedef unsigned __int128 Unsigned128;

// v K^0 or v K modulo 2^64 - 1, for v of either sign.
uint64_t residue(int64_t v, uint64_t scale) {
  uint64_t size = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  uint64_t r = static_cast<uint64_t>(static_cast<Unsigned128>(size) * scale % kGroupOrder);
  return v < 0 && r != 0 ? kGroupOrder - r : r;
}

// The exponent x + K y modulo 2^64 - 1.
uint64_t exponentOf(int64_t x, int64_t y) {
  Unsigned128 sum = static_cast<Unsigned128>(residue(x, 1)) + residue(y, kRowStride);
  return static_cast<uint64_t>(sum % kGroupOrder);
}

// X^(K r) for the 64 rows of a tile.
const uint64_t* rowFactors() {
  static uint64_t factors[64];
  static bool made = [] {
    for (int r = 0; r < 64; ++r) factors[r] = powerOfX(exponentOf(0, r));
    return true;
  }();
  (void)made;
  return factors;
}

void portableSummary(const uint64_t* rows, const uint64_t* factors, TileSummary* summary) {
  Wide sum = {0, 0};
  for (int r = 0; r < 64; ++r) {
    const uint64_t bits = rows[r];
    if (bits == 0) continue;
    Wide p = portableProduct(bits, factors[r]);
    sum.low ^= p.low;
    sum.high ^= p.high;
    summary->population += static_cast<uint64_t>(__builtin_popcountll(bits));
    summary->columns |= bits;
    if (summary->firstRow < 0) summary->firstRow = r;
    summary->lastRow = r;
  }
  summary->digest = reduce(sum);
}

#ifdef CYCLOMAT_CLMUL_TARGET
// The same with one carry-less multiplication per row, two rows at a time,
// and no test per row (an empty row adds nothing); the 128-bit products are
// added unreduced, since reduction is linear.
CYCLOMAT_CLMUL_TARGET void clmulSummary(const uint64_t* rows, const uint64_t* factors, TileSummary* summary) {
  __m128i even = _mm_setzero_si128();
  __m128i odd = _mm_setzero_si128();
  uint64_t population = 0;
  uint64_t columns = 0;
  uint64_t liveRows = 0;
  for (int r = 0; r < 64; r += 2) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows + r));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(factors + r));
    even = _mm_xor_si128(even, _mm_clmulepi64_si128(a, b, 0x00));
    odd = _mm_xor_si128(odd, _mm_clmulepi64_si128(a, b, 0x11));
    population += static_cast<uint64_t>(_mm_popcnt_u64(rows[r]) + _mm_popcnt_u64(rows[r + 1]));
    columns |= rows[r] | rows[r + 1];
    liveRows |= static_cast<uint64_t>(rows[r] != 0) << r | static_cast<uint64_t>(rows[r + 1] != 0) << (r + 1);
  }
  const __m128i sum = _mm_xor_si128(even, odd);
  summary->digest = reduce({static_cast<uint64_t>(_mm_cvtsi128_si64(sum)), static_cast<uint64_t>(_mm_extract_epi64(sum, 1))});
  summary->population = population;
  summary->columns = columns;
  summary->firstRow = liveRows == 0 ? -1 : __builtin_ctzll(liveRows);
  summary->lastRow = liveRows == 0 ? -1 : 63 - __builtin_clzll(liveRows);
}

// The first and last live row of a tile with live cells.
void setLiveRows(const uint64_t* rows, TileSummary* summary) {
  int first = 0;
  while (rows[first] == 0) ++first;
  int last = 63;
  while (rows[last] == 0) --last;
  summary->firstRow = first;
  summary->lastRow = last;
}

// The same eight rows at a time, with 512-bit carry-less products and the
// population counted by nibbles. (GCC 12's own AVX-512 intrinsics pass an
// undefined vector as the unused operand, which -Wuninitialized reports.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
CYCLOMAT_WIDE_CLMUL_TARGET void wideClmulSummary(const uint64_t* rows, const uint64_t* factors,
                                                 TileSummary* summary) {
  const __m512i nibbles = _mm512_set1_epi8(0x0f);
  const __m512i bitsOfNibble = _mm512_broadcast_i32x4(_mm_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4));
  __m512i even = _mm512_setzero_si512();
  __m512i odd = _mm512_setzero_si512();
  __m512i columns = _mm512_setzero_si512();
  __m512i population = _mm512_setzero_si512();
  for (int r = 0; r < 64; r += 8) {
    const __m512i a = _mm512_loadu_si512(rows + r);
    const __m512i b = _mm512_loadu_si512(factors + r);
    even = _mm512_xor_si512(even, _mm512_clmulepi64_epi128(a, b, 0x00));
    odd = _mm512_xor_si512(odd, _mm512_clmulepi64_epi128(a, b, 0x11));
    columns = _mm512_or_si512(columns, a);
    const __m512i low = _mm512_shuffle_epi8(bitsOfNibble, _mm512_and_si512(a, nibbles));
    const __m512i high = _mm512_shuffle_epi8(bitsOfNibble, _mm512_and_si512(_mm512_srli_epi64(a, 4), nibbles));
    population = _mm512_add_epi64(population, _mm512_sad_epu8(_mm512_add_epi8(low, high), _mm512_setzero_si512()));
  }
  const __m512i sum = _mm512_xor_si512(even, odd);
  const __m128i lanes = _mm_xor_si128(_mm_xor_si128(_mm512_extracti32x4_epi32(sum, 0), _mm512_extracti32x4_epi32(sum, 1)),
                                      _mm_xor_si128(_mm512_extracti32x4_epi32(sum, 2), _mm512_extracti32x4_epi32(sum, 3)));
  summary->digest =
      reduce({static_cast<uint64_t>(_mm_cvtsi128_si64(lanes)), static_cast<uint64_t>(_mm_extract_epi64(lanes, 1))});
  summary->population = static_cast<uint64_t>(_mm512_reduce_add_epi64(population));
  summary->columns = static_cast<uint64_t>(_mm512_reduce_or_epi64(columns));
  if (summary->columns == 0) {
    summary->firstRow = -1;
    summary->lastRow = -1;
  } else {
    setLiveRows(rows, summary);
  }
}
#pragma GCC diagnostic pop
#endif

}  // namespace

// X^(64 t) and X^(64 K t) for the tiles nearest the origin, where almost
// every object stays; the others are worked out.
constexpr int kNearTiles = 512;

struct PlaceTables {
  uint64_t across[2 * kNearTiles];
  uint64_t down[2 * kNearTiles];
};

const PlaceTables& placeTables() {
  static const PlaceTables tables = [] {
    PlaceTables t;
    for (int i = 0; i < 2 * kNearTiles; ++i) {
      t.across[i] = powerOfX(exponentOf(int64_t{64} * (i - kNearTiles), 0));
      t.down[i] = powerOfX(exponentOf(0, int64_t{64} * (i - kNearTiles)));
    }
    return t;
  }();
  return tables;
}

uint64_t tilePlace(int32_t tx, int32_t ty) {
  const PlaceTables& t = placeTables();
  bool near = tx >= -kNearTiles && tx < kNearTiles && ty >= -kNearTiles && ty < kNearTiles;
  if (!near) return powerOfX(exponentOf(int64_t{64} * tx, int64_t{64} * ty));
  return multiply(t.across[tx + kNearTiles], t.down[ty + kNearTiles]);
}

void summariseTile(const uint64_t* rows, uint64_t place, TileSummary* summary) {
  const uint64_t* factors = rowFactors();
  *summary = {0, 0, 0, -1, -1};
#ifdef CYCLOMAT_CLMUL_TARGET
  if (haveWideClmul()) {
    wideClmulSummary(rows, factors, summary);
  } else if (haveClmul()) {
    clmulSummary(rows, factors, summary);
  } else {
    portableSummary(rows, factors, summary);
  }
#else
  portableSummary(rows, factors, summary);
#endif
  summary->digest = multiply(summary->digest, place);
}

uint64_t movedToOrigin(uint64_t digest, int64_t minX, int64_t minY) {
  uint64_t e = exponentOf(minX, minY);
  return multiply(digest, powerOfX(e == 0 ? 0 : kGroupOrder - e));
}

}  // namespace cyclomat

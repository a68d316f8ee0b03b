// Word operations shared by the fast engine and the analysis: eight cells of a
// byte plane as one 64-bit word, and moving one bit of each byte to and from
// a packed byte.
#pragma once

#include <cstdint>
#include <cstring>

// Hot loops are compiled twice on x86-64 with GCC, for AVX2 and for the plain
// target; the loader picks the one the processor runs. Elsewhere the plain
// form is all there is.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define CYCLOMAT_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
// The map rules' kernels, whose many passes over rows of words gain from
// words of 512 bits as well.
#define CYCLOMAT_WIDE_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define CYCLOMAT_VECTOR_CLONES
#define CYCLOMAT_WIDE_VECTOR_CLONES
#endif

// Byte i of a plane loaded as a word is bits 8i ... 8i + 7 of the word.
#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__)
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the word forms take byte 0 as the lowest");
#endif

namespace cyclomat {

// Bit 0 of each of the eight bytes of a word.
constexpr uint64_t kByteLanes = 0x0101010101010101ULL;

inline uint64_t load8(const uint8_t* bytes) {
  uint64_t word;
  memcpy(&word, bytes, sizeof word);
  return word;
}

inline void store8(uint8_t* bytes, uint64_t word) { memcpy(bytes, &word, sizeof word); }

// Bit 0 of byte i becomes bit i of the result. The multiplier moves byte i's
// bit to position 56 + i; no two partial products meet, so nothing carries.
inline uint64_t gatherByteBits(uint64_t word) {
  return ((word & kByteLanes) * 0x0102040810204080ULL) >> 56;
}

// Bit i of an 8-bit value becomes bit 0 of byte i. Bit 7 goes separately,
// since with it the partial products of the multiplier would carry.
inline uint64_t spreadByteBits(uint64_t bits) {
  return (((bits & 0x7F) * 0x0002040810204081ULL) & kByteLanes) | ((bits & 0x80) << 49);
}

// The same byte value in all eight bytes.
inline uint64_t everyByte(unsigned value) { return kByteLanes * (value & 0xFF); }

// The sum of the eight bytes of a word (each byte counts 0 ... 255).
inline uint64_t sumOfBytes(uint64_t word) {
  uint64_t pairs = (word & 0x00FF00FF00FF00FFULL) + ((word >> 8) & 0x00FF00FF00FF00FFULL);
  return (pairs * 0x0001000100010001ULL) >> 48;
}

// The next state of each of 64 cells under a rule: v[n] holds, for every
// cell, its next state if its sum were n (0 ... 9), and s3 s2 s1 s0 are the
// bits of each cell's sum. A multiplexer tree over the sum bits picks v[n].
inline uint64_t pickBySum(const uint64_t* v, uint64_t s0, uint64_t s1, uint64_t s2, uint64_t s3) {
  uint64_t m0 = v[0] ^ (s0 & (v[0] ^ v[1]));
  uint64_t m1 = v[2] ^ (s0 & (v[2] ^ v[3]));
  uint64_t m2 = v[4] ^ (s0 & (v[4] ^ v[5]));
  uint64_t m3 = v[6] ^ (s0 & (v[6] ^ v[7]));
  uint64_t m4 = v[8] ^ (s0 & (v[8] ^ v[9]));
  uint64_t u0 = m0 ^ (s1 & (m0 ^ m1));
  uint64_t u1 = m2 ^ (s1 & (m2 ^ m3));
  uint64_t w = u0 ^ (s2 & (u0 ^ u1));
  return w ^ (s3 & (w ^ m4));
}

}  // namespace cyclomat

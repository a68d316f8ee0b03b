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
#else
#define CYCLOMAT_VECTOR_CLONES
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

}  // namespace cyclomat

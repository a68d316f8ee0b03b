// Linear growth code: the periods by brute force over the span, the digest
// by nettle's md5.
#include "identify/linear_growth_code.h"

#include <nettle/md5.h>

#include <cstdio>

namespace cyclomat {

namespace {

bool differencesRepeat(const std::vector<int64_t>& pop, size_t p, size_t shift) {
  for (size_t i = 0; i < static_cast<size_t>(kGrowthSpan); ++i) {
    if (pop[i + p] - pop[i] != pop[i + p + shift] - pop[i + shift]) return false;
  }
  return true;
}

std::string md5Hex(const std::string& text) {
  md5_ctx context;
  md5_init(&context);
  md5_update(&context, text.size(), reinterpret_cast<const uint8_t*>(text.data()));
  uint8_t digest[MD5_DIGEST_SIZE];
  md5_digest(&context, MD5_DIGEST_SIZE, digest);
  std::string hex;
  char pair[3];
  for (uint8_t byte : digest) {
    snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

}  // namespace

bool linearGrowthCode(const std::vector<int64_t>& pop, std::string* code) {
  const size_t span = static_cast<size_t>(kGrowthSpan);
  size_t p = 1;
  for (;; ++p) {
    if (p >= span || pop.size() < span + 2 * p) return false;
    if (differencesRepeat(pop, p, p)) break;
  }
  size_t q = 1;
  while (!differencesRepeat(pop, p, q)) ++q;  // q = p holds
  long long sums[3] = {0, 0, 0};
  for (size_t i = 0; i < p; ++i) {
    const long long delta = pop[i + q] - pop[i];
    sums[0] += delta;
    sums[1] += delta * delta;
    sums[2] += delta * delta * delta;
  }
  char text[80];
  snprintf(text, sizeof text, "%lld#%lld", sums[1], sums[2]);
  char head[80];
  snprintf(head, sizeof head, "yl%zu_%zu_%lld_", p, q, sums[0]);
  *code = head + md5Hex(text);
  return true;
}

}  // namespace cyclomat

// Linear growth code: the `yl` code under which the field's census files a
// gun, a puffer or a rake, from the populations after it has settled into
// its growth.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cyclomat {

// The generations of populations the code looks at, and the longest period
// it looks for.
constexpr int kGrowthSpan = 4800;

// From pop[i], the population i + 1 generations after the growth starts:
// p the least period below kGrowthSpan with d[i] = pop[i + p] - pop[i] equal
// to d[i + p] for every i < kGrowthSpan, q the least with d[i] = d[i + q]
// over the same range, and the sums of δ = pop[i + q] - pop[i] over i < p,
// of its squares and cubes: "yl<p>_<q>_<Σδ>_<md5 of "<Σδ²>#<Σδ³>">". False
// when `pop` is too short to tell p.
bool linearGrowthCode(const std::vector<int64_t>& pop, std::string* code);

}  // namespace cyclomat

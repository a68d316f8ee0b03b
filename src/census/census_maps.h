// Census maps: period maps written into the maps folder as directory entries,
// through one temporary file per worker that the census can find.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cyclomat {

// The temporary files of a maps folder are this prefix and the writer's pid.
std::string mapTemporaryPrefix(const std::string& folder);

// Writes `png` to the temporary file of this process beside `target`, then
// renames it to `target`: whatever stood there, a link included, is replaced
// as a directory entry, never written through, and a partial picture never
// has the name. False, with errno saying why and no temporary file left,
// when any step failed.
bool writeMapEntry(const std::string& target, const std::vector<uint8_t>& png);

}  // namespace cyclomat

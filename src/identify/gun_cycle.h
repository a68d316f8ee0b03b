// Gun cycle: an object that from some generation T is an engine with a cycle
// of period P without displacement which every P generations sends off the
// same ships, all at one velocity, for ever. Watched as the plane run goes:
// the cells near the rest of the last checkpoint are digested each
// generation, and their first repeat gives P; the least T is then found and
// proven by running the engine alone over its periods, cell for cell, with
// the ships' paths cleared by their geometry.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "identify/settling_ships.h"

namespace cyclomat {

struct GunResult {
  bool found = false;
  PlaneKind kind = PlaneKind::Gun;  // or Rake, whose engine moves by (dx, dy) each period
  int transient = 0;
  int period = 0;
  int64_t dx = 0;
  int64_t dy = 0;
  std::vector<EmittedShips> emits;  // of one period
  bool hasCode = false;             // the populations fitted within the limit
  std::string code;
};

struct GunWatch {
  int limit = 0;
  bool watching = false;
  CellBox region = kNoBox;
  std::unordered_multimap<uint64_t, int> seen;  // the region's key -> generation
  int triedPeriod = 0;  // the last period tried, from generation triedAt
  int triedAt = -1;
  int tries = 0;
  GunResult result;
};

void startGunWatch(int limit, GunWatch* watch);

// Takes generation g of the object's run, after `settling` took it; true
// once `result` is found.
bool watchGun(int g, const SparseWorld& world, SettlingWatch* settling, GunWatch* watch);

}  // namespace cyclomat

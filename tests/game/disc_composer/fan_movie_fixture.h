// A fan movie bundle built from a fixture disc's own sectors, and the movie
// claim that carries it: subtitle files of a few sizes, two movie sectors
// with new bytes after their headers, the stock executable with one changed
// byte before its table (standing for the package's soft-sub code).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "game/disc_composer/indexed_fixture.h"
#include "mods/runtime/virtual_disc.h"

// What a bundle is built from; each field may be bent by a test.
struct FanMovie {
  uint32_t variant = 1;
  uint32_t claim_index = 22;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> subtitles;
  std::vector<std::pair<uint32_t, CorvaneV4::RawSector>> raw;  // address, replacement
  std::vector<std::array<uint8_t, 32>> raw_digests;            // the stock digests named
  std::vector<uint8_t> executable;
  std::string expected_sha256;
};

CorvaneV4::RawSector fixture_raw_sector(IndexedFixture& fx, uint32_t lba);
FanMovie stock_fan_movie(IndexedFixture& fx, uint32_t variant);
std::vector<uint8_t> fan_bundle_of(const FanMovie& m);
OrvandaleValeth::IndexedFile fan_movie_claim(const FanMovie& m);

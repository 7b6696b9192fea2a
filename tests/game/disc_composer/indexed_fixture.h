// The indexed fixture discs the build makes (tests/game/disc_composer's
// CMakeLists names them) and plans over them: the table read back from the
// image with its own parse, replacement files with the stock digest they
// expect.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/authority/disc_composer/indexed_disc.h"
#include "runtime/disc/image/iso_reader.h"

struct IndexedFixture {
  std::string cue;
  std::unique_ptr<PS1::ISOReader> reader;
  std::vector<uint8_t> table;  // the 32,768 bytes of sectors 24..39
  uint32_t sectors = 0;

  explicit IndexedFixture(const std::string& name);
  // Entry i of the table as the image holds it.
  OrvandaleValeth::IndexedTableEntry entry(uint32_t index) const;
  std::vector<OrvandaleValeth::IndexedTableEntry> entries() const;  // up to the sentinel
  std::vector<uint8_t> stock_file(uint32_t index);
  // A three-way replacement of `index` expecting the stock file's digest.
  OrvandaleValeth::IndexedFile file(uint32_t index, std::vector<uint8_t> payload, const std::string& package = "pkg",
                                    const std::string& feature = "feat");
};

// Raw sectors of the fixture layout (tools/disc/indexed_image.h).
constexpr uint32_t kStockCarrier = 3;  // first ordinary file of the default image, XA group of 2
constexpr uint32_t kStockTiny = 5;     // the 10-byte file
constexpr uint32_t kStockVisible = 8;  // the ISO9660-visible file

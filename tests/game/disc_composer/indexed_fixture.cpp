/*
 * Reads a fixture image's table straight from its sectors and derives from it what the tests
 * expect. The constructor loads the table once, entry() decodes that copy for entries() and
 * stock_file(), and file() hashes the stock bytes to fill in a replacement.
 */
#include "game/disc_composer/indexed_fixture.h"

#include <stdexcept>

#include "game/authority/disc_composer/indexed_files.h"

IndexedFixture::IndexedFixture(const std::string& name)
    : cue(std::string(INDEXED_DISC_DIR) + "/" + name + ".cue"), reader(std::make_unique<PS1::ISOReader>()) {
  if (!reader->Open(cue)) throw std::runtime_error("cannot open " + cue);
  sectors = reader->GetSectorCount();
  table.assign(32768, 0);
  // A short image leaves zeros behind: with 39 sectors, 15 are read and the last 2048 bytes stay
  // 0.
  for (uint32_t i = 0; i < 16 && 24 + i < sectors; ++i) reader->ReadSector(24 + i, table.data() + 2048 * i);
}

OrvandaleValeth::IndexedTableEntry IndexedFixture::entry(uint32_t index) const {
  const uint8_t* p = &table[7 * index];
  return {uint32_t(p[0] | p[1] << 8 | p[2] << 16), int32_t(uint32_t(p[3] | p[4] << 8 | p[5] << 16 | p[6] << 24))};
}

std::vector<OrvandaleValeth::IndexedTableEntry> IndexedFixture::entries() const {
  std::vector<OrvandaleValeth::IndexedTableEntry> out;
  // 4681 entries of 7 bytes are 32767 bytes, the most that fit the table.
  for (uint32_t i = 0; i < 4681 && entry(i).start_sector != 0xFFFFFF; ++i) out.push_back(entry(i));
  return out;
}

std::vector<uint8_t> IndexedFixture::stock_file(uint32_t index) {
  const OrvandaleValeth::IndexedTableEntry e = entry(index);
  // The size must not be negative: -1 would ask for 4294967295 bytes.
  std::vector<uint8_t> out(uint32_t(e.size));
  uint8_t sector[2048];
  for (uint32_t done = 0, lba = e.start_sector; done < out.size(); ++lba, done += 2048) {
    reader->ReadSector(lba, sector);
    std::copy(sector, sector + std::min<size_t>(2048, out.size() - done), out.begin() + done);
  }
  return out;
}

OrvandaleValeth::IndexedFile IndexedFixture::file(uint32_t index, std::vector<uint8_t> payload,
                                                  const std::string& package, const std::string& feature) {
  OrvandaleValeth::IndexedFile f;
  f.format = "orvandale";
  f.index = index;
  // Hashed before the move below empties the payload.
  f.sha256 = OrvandaleValeth::orvandale_sha256_hex(payload);
  f.payload = std::move(payload);
  f.expected_sha256 = OrvandaleValeth::orvandale_sha256_hex(stock_file(index));
  f.package_id = package;
  f.feature_id = feature;
  f.compose = "three-way";
  return f;
}

// The game's indexed disc composer. The game finds its data files through a
// primary table of {u24 start sector, i32 size} entries in the user data of
// sectors 24..39, not through ISO9660 names; one early file carries a copy of
// the table behind four 0xFF bytes. A replacement never overwrites the stock
// disc: the composer builds a virtual disc of raw-sector overrides of stock
// sectors (the rewritten table and its copy) and an extension of new Mode 2
// Form 1 sectors appended behind the last stock sector, where each replaced
// entry now points. Every call reads the stock disc afresh and keeps nothing.
//
// Operations answer a bool and write one message into an optional error
// text; on failure the output disc is empty.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "mods/packages/mod_resolution.h"
#include "mods/runtime/virtual_disc.h"

namespace PS1 {
class ISOReader;
struct ISOFileEntry;
}  // namespace PS1

namespace OrvandaleValeth {

using IndexedFile = CorvaneV4::ModResolution::IndexedFile;

// One parsed entry of the primary table; the table's index is its position.
struct IndexedTableEntry {
  uint32_t start_sector = 0;
  int32_t size = 0;
};

// Where the one embedded copy of the table was found (`count` copies seen).
struct EmbeddedTableCopy {
  uint32_t count = 0;
  uint32_t file_index = 0;
  uint32_t sector = 0;  // of the copy's first byte
  uint32_t offset = 0;  // in that sector
};

// A replacement laid out in the virtual disc.
struct IndexedPlacement {
  const IndexedFile* file = nullptr;  // into the composed plan
  uint32_t start_sector = 0;
  uint32_t sector_count = 0;
};

constexpr uint32_t kTableFirstSector = 24;
constexpr uint32_t kTableSectors = 16;
constexpr uint32_t kTableBytes = kTableSectors * 2048;
constexpr uint32_t kTableEntryBytes = 7;
constexpr uint32_t kTableSentinelStart = 0xFFFFFF;
constexpr uint32_t kMaxComposedSectors = 449849;  // sector addresses up to 449848
constexpr uint32_t kMaxExtensionSectors = 262144;

// The handler of the indexed-file format "orvandale": composes the plan's
// files over the stock disc whose sector count the plan was resolved with.
bool build_indexed_disc(PS1::ISOReader& stock, const std::vector<IndexedFile>& files, uint32_t stock_sectors,
                        CorvaneV4::ModVirtualDisc& out, std::string* error);
// The same over the disc image a path names (resolved as the player's
// choice of disc is).
bool build_indexed_disc(const std::filesystem::path& disc, const std::vector<IndexedFile>& files,
                        uint32_t stock_sectors, CorvaneV4::ModVirtualDisc& out, std::string* error);

// The entry's bytes (its size taken as unsigned) from consecutive sectors.
bool read_indexed_file(PS1::ISOReader& reader, const IndexedTableEntry& entry, std::vector<uint8_t>& out);
// Lowercase hexadecimal SHA-256 of exactly the entry's bytes.
bool indexed_file_sha256(PS1::ISOReader& reader, const IndexedTableEntry& entry, std::string& out);
// The 64 lowercase hexadecimal digits of a 32-byte digest.
std::string orvandale_digest_hex(const uint8_t* digest);
// A non-directory ISO9660 file shares a sector with the entry.
bool iso_entry_overlaps_indexed_file(const PS1::ISOFileEntry& iso, const IndexedTableEntry& entry);
// The failures of a write into stock sectors, as the caller names them.
struct StockWriteMessages {
  const char* read_failed = "cannot read a raw Orvandale table sector";
  const char* not_form1 = "Orvandale table sector is not Mode 2 Form 1";
};
// Writes `length` bytes into the user data of consecutive stock sectors from
// `start_sector` at byte `offset`, through the disc's overrides (a stock
// sector is read raw on first touch; each must be Mode 2 Form 1). The codes
// are left stale for the caller to renew.
bool write_stock_user_data(PS1::ISOReader& reader, uint32_t start_sector, uint32_t offset, const uint8_t* bytes,
                           size_t length, CorvaneV4::ModVirtualDisc& out, std::string* error,
                           const StockWriteMessages& messages = {});

}  // namespace OrvandaleValeth

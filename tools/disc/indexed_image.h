// A fixture disc laid out like the game's indexed disc: a small ISO9660
// volume whose only visible file overlaps one indexed entry, the primary
// table of {u24 start sector, i32 size} entries in the user data of sectors
// 24..39 (the XA root and its group, ordinary files, the sentinel), an early
// file carrying the embedded copy of the table behind four 0xFF bytes, file
// contents that depend only on the file's index, and optionally a run of
// Mode 2 Form 2 sectors standing for movie sectors. The options make the
// broken and unusual layouts the composer's tests need.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace disc_tools {

enum class EmbeddedCopy { First, None, Two, Twice, Overlap };

struct IndexedImageOptions {
  uint32_t files = 6;        // ordinary files
  uint32_t xa_group = 2;     // entries after the XA root that belong to it
  EmbeddedCopy embedded = EmbeddedCopy::First;
  uint32_t form2_sectors = 0;  // a run of Form 2 sectors with an entry of its own
  int32_t sentinel_size = 0;
  bool no_sentinel = false;  // every one of the 4,681 slots holds an entry
  uint32_t sectors = 0;      // total sectors (0: as many as the layout needs)
  uint32_t carrier = 0;      // table index of the copy's file (0: the first ordinary file)
  bool small_files = false;  // ordinary files of 100 bytes, but the first two, file 2 and the carrier
};

// The first file sector: everything before it is the volume and the table.
constexpr uint32_t kIndexedFirstFileSector = 40;

// The bytes of the file with this table index.
std::vector<uint8_t> indexed_file_bytes(uint32_t index, uint32_t size);

// Ordinary file k (table index xa_group + 1 + k) is 3,000 + 1,700 x (k mod 8)
// bytes long, except file 2, of 10 bytes; the first two files are long
// enough for two copies of the table. A carrier named in the options is at
// least 40,000 bytes, so a whole 32 KiB table fits behind its copy. The last
// ordinary file is the one the ISO9660 volume lists (as VISIBLE.BIN).
//
// Writes the image's raw sectors to `bin` (sparse beyond the laid-out
// sectors) and its cue sheet to `cue`; false with a message.
bool write_indexed_image(const IndexedImageOptions& options, const std::string& bin, const std::string& cue,
                         std::string& error);

}  // namespace disc_tools

// The fan package's movies on the composed disc: the movie bundle's subtitle
// files get entries of their own behind the last stock entry (the sentinel
// moves, the last stock entry is kept as copies), the modified movie player
// executable is written over the stock one with the rewritten table rows in
// its embedded table, and the replacement movie sectors (Mode 2 Form 2)
// are installed unchanged as overrides of the stock ones.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "game/authority/disc_composer/fan_package.h"
#include "game/authority/disc_composer/indexed_disc.h"

namespace OrvandaleValeth {

// The table layout a bundle's variant selects.
struct FanMovieLayout {
  uint32_t executable_index;  // E: the movie player, carrier of the embedded table
  uint32_t entry_count;       // stock entries required
  uint32_t first_rewritten;   // F: the last stock entry
  uint32_t last_rewritten;    // S: the new sentinel
  std::vector<uint32_t> subtitle_indices;  // in placement order
  // Copies of the stock entry F: the index and its size (-1: F's own size).
  std::vector<std::pair<uint32_t, int64_t>> copies_of_first;
};

// Variant 1, or the other layout for any other variant.
const FanMovieLayout& fan_movie_layout(uint32_t variant);

// A subtitle file laid out in the extension, after the ordinary replacements.
struct FanMoviePlacement {
  const std::vector<uint8_t>* bytes = nullptr;  // into the bundle
  uint32_t start_sector = 0;
  uint32_t sector_count = 0;
};

struct FanMovieExtension {
  std::vector<FanMoviePlacement> placements;
  IndexedTableEntry executable;               // E's stock entry
  std::vector<uint8_t> patched_executable;    // the bundle's image with the rewritten rows
};

// The composer's state the table extension works on.
struct FanMovieTableState {
  std::vector<uint8_t>& table;               // the table buffer
  const std::vector<IndexedTableEntry>& entries;  // the parsed stock table
  const EmbeddedTableCopy& embedded;
  std::set<uint32_t>& replaced;
  uint32_t& cursor;
  uint32_t& table_length;
  uint32_t stock_sectors;
};

// Rewrites the table's movie entries and prepares the patched executable;
// the subtitle placements continue from the cursor.
bool extend_fan_movie_table(PS1::ISOReader& reader, const IndexedFile& claim, const FanFmvBundle& bundle,
                            FanMovieTableState state, FanMovieExtension& out, std::string* error);

// Writes `image` over the user data of the executable's stock sectors.
bool write_fmv_executable(PS1::ISOReader& reader, const IndexedTableEntry& executable,
                          const std::vector<uint8_t>& image, CorvaneV4::ModVirtualDisc& disc, std::string* error);

// Installs the bundle's replacement sectors over stock Form 2 sectors whose
// digest they name.
bool apply_fmv_raw_sectors(PS1::ISOReader& reader, const FanFmvBundle& bundle, uint32_t stock_sectors,
                           CorvaneV4::ModVirtualDisc& disc, std::string* error);

}  // namespace OrvandaleValeth

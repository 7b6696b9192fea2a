// The composition of the game's indexed disc, step by step: check the stock
// disc, parse the primary table, find the one embedded copy of it, compose
// the plan's files per index, lay the replacements out back to back from the
// stock sector count, build their sectors into the extension, then write the
// rewritten table over sectors 24.. and over the embedded copy (with a fan
// movie bundle: the patched movie player and the movie sectors instead) and
// renew the codes of every overridden Form 1 sector. The first failing step
// ends the call with its message and an empty output.
#include "game/authority/disc_composer/indexed_disc.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <set>

#include "game/authority/disc_composer/disc_bytes.h"
#include "game/authority/disc_composer/fan_movie_extension.h"
#include "game/authority/disc_composer/fan_package.h"
#include "game/authority/disc_composer/indexed_files.h"
#include "game/authority/disc_composer/sector_builder.h"
#include "runtime/disc/image/disc_path.h"
#include "runtime/disc/image/iso_reader.h"

namespace OrvandaleValeth {
namespace {

constexpr uint32_t kMinStockSectors = 40;
constexpr uint32_t kEarlyFilesSearched = 64;
constexpr uint64_t kEarlyFileMaxBytes = 67108864;
constexpr uint32_t kMaxReplacementSectors = 262144;
constexpr const char* kMovieClaimCompositor = "orvandale-kfx-fmv-0.11.2";


// One composition's working state.
struct Composition {
  Composition(PS1::ISOReader& r, uint32_t stock, std::string* e) : reader(r), stock_sectors(stock), error(e) {}

  PS1::ISOReader& reader;
  uint32_t stock_sectors;
  std::string* error;
  std::vector<uint8_t> table = std::vector<uint8_t>(kTableBytes, 0);
  std::vector<IndexedTableEntry> entries;
  uint32_t xa_group = 0;  // r: entries 1..r belong to the XA root
  uint32_t table_length = 0;  // L: the entries and the sentinel
  EmbeddedTableCopy embedded;
  std::vector<PS1::ISOFileEntry> iso_files;
  std::vector<IndexedFile> files;
  std::vector<IndexedPlacement> placements;
  std::set<uint32_t> replaced;
  uint32_t cursor = 0;
  CorvaneV4::ModVirtualDisc disc;
  const IndexedFile* movie_claim = nullptr;
  FanFmvBundle bundle;
  FanMovieExtension movie;

  bool fail(std::string text) {
    if (error) *error = std::move(text);
    return false;
  }

  bool read_table() {
    for (uint32_t i = 0; i < kTableSectors; ++i)
      if (!reader.ReadSector(kTableFirstSector + i, table.data() + size_t(i) * 2048))
        return fail("cannot read the primary Orvandale table");
    return true;
  }

  bool parse_table() {
    for (size_t at = 0; at + kTableEntryBytes <= table.size(); at += kTableEntryBytes) {
      const IndexedTableEntry e{disc_le24(&table[at]), int32_t(disc_le32(&table[at + 3]))};
      if (e.start_sector == kTableSentinelStart) {
        if (e.size != 0) return fail("Orvandale table contains a malformed entry");
        table_length = uint32_t(kTableEntryBytes * (entries.size() + 1));
        return check_xa_root();
      }
      if (e.size > 0 && (e.start_sector >= stock_sectors ||
                         e.start_sector + disc_sectors_for(uint64_t(e.size)) > stock_sectors))
        return fail("Orvandale file entry is outside the stock disc");
      entries.push_back(e);
    }
    return fail("Orvandale table sentinel was not found");
  }

  bool check_xa_root() {
    if (entries.empty() || entries[0].size >= 0) return fail("Orvandale table has no negative XA root entry");
    const uint64_t r = uint64_t(-int64_t(entries[0].size));
    if (r > entries.size() - 1) return fail("Orvandale XA root exceeds the file table");
    xa_group = uint32_t(r);
    return true;
  }

  // Every occurrence of 0xFF x 4 + the first L table bytes in the first 64
  // early files, overlapping ones included; exactly one must exist.
  bool find_embedded_table() {
    std::vector<uint8_t> pattern(4, 0xFF);
    pattern.insert(pattern.end(), table.begin(), table.begin() + table_length);
    std::vector<uint8_t> bytes;
    uint32_t counted = 0;
    for (size_t i = size_t(xa_group) + 1; i < entries.size(); ++i) {
      const IndexedTableEntry& e = entries[i];
      if (e.size <= 0) continue;
      if (++counted > kEarlyFilesSearched) break;
      if (uint64_t(e.size) > kEarlyFileMaxBytes || uint64_t(e.size) < table_length + 4) continue;
      if (!read_indexed_file(reader, e, bytes)) return fail("cannot read an early Orvandale indexed file");
      for (auto it = bytes.begin();; ++it) {
        it = std::search(it, bytes.end(), pattern.begin(), pattern.end());
        if (it == bytes.end()) break;
        const uint32_t o = uint32_t(it - bytes.begin()) + 4;
        embedded = {embedded.count + 1, uint32_t(i), e.start_sector + (o >> 11), o & 0x7FF};
      }
    }
    if (embedded.count != 1)
      return fail("expected exactly one embedded Orvandale table, found " + std::to_string(embedded.count));
    return true;
  }

  // Without a movie claim the working list is the plan itself, so large
  // payloads are not copied once more before composition.
  bool split_and_compose(const std::vector<IndexedFile>& plan) {
    const IndexedFile*& claim = movie_claim;
    for (const IndexedFile& file : plan) {
      if (file.compose != kMovieClaimCompositor) continue;
      if (claim || file.feature_id != "keystone-folio") return fail("Keystone Folio FMV claim identity is invalid");
      claim = &file;
    }
    std::vector<IndexedFile> without_claim;
    if (claim) {
      for (const IndexedFile& file : plan)
        if (&file != claim) without_claim.push_back(file);
      if (!decode_fmv_bundle(claim->payload, bundle, error)) return false;
    }
    const std::vector<IndexedFile>& working = claim ? without_claim : plan;
    if (!working.empty() && !compose_indexed_files(reader, entries, working, files, error)) return false;
    return true;
  }

  bool place(const IndexedFile& file, std::set<uint32_t>& seen) {
    if (file.format != "orvandale") return fail("unexpected indexed-file format in Orvandale handler");
    if (!seen.insert(file.index).second) return fail("duplicate Orvandale indexed-file index " + std::to_string(file.index));
    if (file.index >= entries.size()) return fail("Orvandale indexed-file index is beyond the sentinel");
    const IndexedTableEntry& e = entries[file.index];
    if (file.index <= xa_group || e.size < 1) return fail("Orvandale indexed-file index is not an ordinary file");
    for (const PS1::ISOFileEntry& iso : iso_files)
      if (iso_entry_overlaps_indexed_file(iso, e)) return fail("Orvandale indexed-file index is also ISO9660-visible");
    if (file.payload.empty() || file.payload.size() > 2147483647u)
      return fail("Orvandale replacement payload size is invalid");
    std::string digest;
    if (!indexed_file_sha256(reader, e, digest)) return fail("cannot read stock Orvandale indexed file");
    if (digest != file.expected_sha256)
      return fail(file.package_id + "/" + file.feature_id + ": stock Orvandale indexed-file checksum failed");
    const uint64_t s = disc_sectors_for(file.payload.size());
    if (s > kMaxReplacementSectors || cursor + s > kMaxComposedSectors ||
        cursor + s > uint64_t(stock_sectors) + kMaxExtensionSectors)
      return fail("Orvandale virtual sector count is excessive");
    disc_put_table_entry(&table[size_t(file.index) * kTableEntryBytes], cursor & 0xFFFFFF, uint32_t(file.payload.size()));
    replaced.insert(file.index);
    placements.push_back({&file, cursor, uint32_t(s)});
    cursor += uint32_t(s);
    return true;
  }

  // The one offset p of a table-shaped copy (0xFF x 4 before it, an XA root
  // of at most L / 7 - 1 entries, no sentinel before its last entry, which is
  // one), or -1 when there is none or more than one.
  int64_t table_shaped_copy(const std::vector<uint8_t>& payload) const {
    const size_t L = table_length;
    if (L <= 6 || L % 7 || payload.size() < L + 4) return -1;
    int64_t found = -1;
    for (size_t p = 4; p + L <= payload.size(); ++p) {
      const uint8_t* at = payload.data() + p;
      if (at[-4] != 0xFF || at[-3] != 0xFF || at[-2] != 0xFF || at[-1] != 0xFF) continue;
      const int32_t root = int32_t(disc_le32(at + 3));
      if (root >= 0 || uint64_t(-int64_t(root)) > L / 7 - 1) continue;
      const uint8_t* last = at + L - 7;
      if (disc_le24(last) != kTableSentinelStart || disc_le32(last + 3) != 0) continue;
      bool early_sentinel = false;
      for (size_t k = 0; k + 1 < L / 7 && !early_sentinel; ++k) early_sentinel = disc_le24(at + 7 * k) == kTableSentinelStart;
      if (early_sentinel) continue;
      if (found >= 0) return -1;
      found = int64_t(p);
    }
    return found;
  }

  bool build_extension() {
    disc.appended_sectors.reserve(cursor - stock_sectors);
    for (const IndexedPlacement& placement : placements) {
      const std::vector<uint8_t>& payload = placement.file->payload;
      int64_t copy_at = -1;
      if (placement.file->index == embedded.file_index) {
        copy_at = table_shaped_copy(payload);
        if (copy_at < 0)
          return fail("replacement containing the embedded Orvandale table does not contain one unambiguous table copy");
      }
      append_sectors(payload, placement.start_sector, placement.sector_count, copy_at);
    }
    for (const FanMoviePlacement& placement : movie.placements)
      append_sectors(*placement.bytes, placement.start_sector, placement.sector_count, -1);
    return true;
  }

  // The file's sectors at the end of the extension; the last one closes the
  // file. A table-shaped copy at `copy_at` (>= 0) takes the rewritten table.
  void append_sectors(const std::vector<uint8_t>& payload, uint32_t start, uint32_t count, int64_t copy_at) {
    uint8_t chunk[2048];
    for (uint32_t k = 0; k < count; ++k) {
      const size_t from = size_t(k) * 2048;
      const size_t length = std::min<size_t>(2048, payload.size() - from);
      std::memcpy(chunk, payload.data() + from, length);
      if (copy_at >= 0) overlay_table(chunk, from, length, size_t(copy_at));
      disc.appended_sectors.emplace_back();
      build_mode2_form1_sector(disc.appended_sectors.back().data(), start + k, chunk, length, k + 1 == count);
    }
  }

  // The chunk's bytes inside [p, p + L) of the payload come from the
  // rewritten table.
  void overlay_table(uint8_t* chunk, size_t from, size_t length, size_t p) const {
    const size_t lo = std::max(from, p), hi = std::min(from + length, p + table_length);
    if (lo < hi) std::memcpy(chunk + (lo - from), table.data() + (lo - p), hi - lo);
  }

  bool write_table() {
    if (!write_stock_user_data(reader, kTableFirstSector, 0, table.data(), table_length, disc, error)) return false;
    if (movie_claim) {
      // The patched executable carries the rewritten rows of its embedded table.
      if (!write_fmv_executable(reader, movie.executable, movie.patched_executable, disc, error) ||
          !apply_fmv_raw_sectors(reader, bundle, stock_sectors, disc, error))
        return false;
    } else if (!write_stock_user_data(reader, embedded.sector, embedded.offset, table.data(), table_length, disc,
                                      error)) {
      return false;
    }
    for (auto& [lba, raw] : disc.replaced_sectors)
      if (lba < stock_sectors && raw[15] == 2 && !(raw[18] & 0x20)) update_mode2_form1_edc_ecc(raw.data());
    return true;
  }

  bool run(const std::vector<IndexedFile>& plan) {
    if (plan.empty()) return fail("Orvandale indexed-file plan is empty");
    if (reader.GetSectorCount() != stock_sectors) return fail("Orvandale base sector count changed during resolution");
    if (stock_sectors < kMinStockSectors) return fail("Orvandale disc is too small for its primary table");
    if (!read_table() || !parse_table() || !find_embedded_table()) return false;
    iso_files = reader.ListFilesRecursive();
    if (!split_and_compose(plan)) return false;
    cursor = stock_sectors;
    std::set<uint32_t> seen;
    for (const IndexedFile& file : files)
      if (!place(file, seen)) return false;
    if (movie_claim && !extend_fan_movie_table(reader, *movie_claim, bundle,
                                               {table, entries, embedded, replaced, cursor, table_length, stock_sectors},
                                               movie, error))
      return false;
    if (!build_extension() || !write_table()) return false;
    disc.sector_count = cursor;
    disc.appended_start = stock_sectors;
    return true;
  }
};

}  // namespace

bool build_indexed_disc(PS1::ISOReader& stock, const std::vector<IndexedFile>& files, uint32_t stock_sectors,
                        CorvaneV4::ModVirtualDisc& out, std::string* error) {
  out = CorvaneV4::ModVirtualDisc{};
  try {
    Composition c(stock, stock_sectors, error);
    if (!c.run(files)) return false;
    out = std::move(c.disc);
  } catch (const std::exception& e) {
    out = CorvaneV4::ModVirtualDisc{};
    if (error) *error = std::string("cannot build Orvandale virtual disc: ") + e.what();
    return false;
  }
  if (error) error->clear();
  return true;
}

bool build_indexed_disc(const std::filesystem::path& disc, const std::vector<IndexedFile>& files,
                        uint32_t stock_sectors, CorvaneV4::ModVirtualDisc& out, std::string* error) {
  out = CorvaneV4::ModVirtualDisc{};
  try {
    const CorvaneV4::DiscPathResolution resolved = CorvaneV4::resolve_disc_path(disc);
    PS1::ISOReader reader;
    if (resolved.image.empty() || !reader.Open(resolved.image)) {
      if (error) *error = "cannot open the selected Orvandale disc";
      return false;
    }
    return build_indexed_disc(reader, files, stock_sectors, out, error);
  } catch (const std::exception& e) {
    out = CorvaneV4::ModVirtualDisc{};
    if (error) *error = std::string("cannot open Orvandale virtual disc: ") + e.what();
    return false;
  }
}

}  // namespace OrvandaleValeth

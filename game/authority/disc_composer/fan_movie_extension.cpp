// The fan package's movie extension of the composed disc.
#include "game/authority/disc_composer/fan_movie_extension.h"

#include <cstring>
#include <map>

#include "game/authority/disc_composer/disc_bytes.h"
#include "game/authority/disc_composer/sector_builder.h"
#include "runtime/core/util/checksum.h"
#include "runtime/disc/image/iso_reader.h"

namespace OrvandaleValeth {

// Puts a movie bundle on the composed disc. One step rewrites the last rows of the file table,
// gives each subtitle file sectors from the cursor on, and builds the patched executable with the
// same rows in its embedded table. Another lays such an image over the stock executable's sectors
// and renews their check codes, and a third overrides single movie sectors after checking the
// stock ones. The two layouts fix which rows take part; a row from first_rewritten to
// last_rewritten that is neither subtitle, copy nor sentinel ends up zero, such as 4158 in the
// first layout.
const FanMovieLayout& fan_movie_layout(uint32_t variant) {
  static const FanMovieLayout kFirst{22, 4151, 4150, 4162, {4150, 4151, 4152, 4153, 4154, 4155, 4156, 4157},
                                     {{4160, 18688}, {4161, -1}}};
  static const FanMovieLayout kOther{17, 4146, 4145, 4157, {4153, 4154, 4155}, {{4156, -1}}};
  return variant == 1 ? kFirst : kOther;
}

// The state comes by value, but its references still reach the caller's table, replaced set,
// cursor and table_length. Checks inside the placement loop and the final row loop come after
// changes to these, so a false can leave them partly rewritten.
bool extend_fan_movie_table(PS1::ISOReader& reader, const IndexedFile& claim, const FanFmvBundle& bundle,
                            FanMovieTableState state, FanMovieExtension& out, std::string* error) {
  const FanMovieLayout& layout = fan_movie_layout(bundle.layout_variant);
  const uint32_t E = layout.executable_index, F = layout.first_rewritten, S = layout.last_rewritten;
  if (claim.index != E || state.entries.size() != layout.entry_count || state.embedded.file_index != E ||
      bundle.subtitle_files.size() != layout.subtitle_indices.size())
    return disc_fail(error, "Keystone Folio FMV disc layout disagrees");

  std::map<uint32_t, const FanFmvSubtitleFile*> subtitles;
  // The bundle has as many files as the layout has indices, so finding every index in this map
  // also rules out extra and repeated files.
  for (const FanFmvSubtitleFile& file : bundle.subtitle_files) subtitles.emplace(file.table_index, &file);
  for (uint32_t index : layout.subtitle_indices)
    if (!subtitles.count(index)) return disc_fail(error, "Keystone Folio FMV subtitle indices disagree");

  const IndexedTableEntry executable = state.entries[E];
  std::string digest;
  if (!indexed_file_sha256(reader, executable, digest) || digest != claim.expected_sha256)
    return disc_fail(error, "Keystone Folio FMV executable checksum failed");
  std::vector<uint8_t> stock_executable;
  if (!read_indexed_file(reader, executable, stock_executable) ||
      stock_executable.size() != bundle.executable_image.size())
    return disc_fail(error, "cannot read the stock FMV executable");
  if (state.embedded.sector < executable.start_sector)
    return disc_fail(error, "Keystone Folio FMV embedded table is invalid");
  // Byte offset of the embedded table inside the executable image. A table 3 sectors in at offset
  // 16 gives 3 * 2048 + 16 = 6160.
  const uint64_t T = uint64_t(state.embedded.sector - executable.start_sector) * 2048 + state.embedded.offset;
  if (T + kTableBytes > stock_executable.size())
    return disc_fail(error, "Keystone Folio FMV embedded table exceeds the executable");

  // Taken from the parsed stock entries because the table row for F is cleared next, and the first
  // layout reuses it for a subtitle file.
  const IndexedTableEntry first = state.entries[F];
  uint8_t* table = state.table.data();
  std::memset(table + size_t(F) * kTableEntryBytes, 0, size_t(S - F + 1) * kTableEntryBytes);
  out.placements.clear();
  for (uint32_t index : layout.subtitle_indices) {
    const std::vector<uint8_t>& bytes = subtitles[index]->bytes;
    const uint64_t s = disc_sectors_for(bytes.size());
    // The sums are 64-bit, so a large file cannot wrap past the limits. A 5000-byte file takes 3
    // sectors and moves the cursor by 3.
    if (state.cursor + s > kMaxComposedSectors || state.cursor + s > uint64_t(state.stock_sectors) + kMaxExtensionSectors)
      return disc_fail(error, "Keystone Folio FMV virtual extension is excessive");
    disc_put_table_entry(table + size_t(index) * kTableEntryBytes, state.cursor & 0xFFFFFF, uint32_t(bytes.size()));
    out.placements.push_back({&bytes, state.cursor, uint32_t(s)});
    state.cursor += uint32_t(s);
  }
  for (auto [index, size] : layout.copies_of_first)
    disc_put_table_entry(table + size_t(index) * kTableEntryBytes, first.start_sector,
              size < 0 ? uint32_t(first.size) : uint32_t(size));
  disc_put_table_entry(table + size_t(S) * kTableEntryBytes, kTableSentinelStart, 0);
  // The length counts the sentinel row too: with S = 4162 and 7-byte entries it is 29141 bytes.
  state.table_length = kTableEntryBytes * (S + 1);
  for (uint32_t index = F; index <= S; ++index) state.replaced.insert(index);

  // The image's own rows stand, except those of replaced entries; a replaced
  // stock row the image changed belongs to the package's soft-sub code.
  out.patched_executable = bundle.executable_image;
  // The set also holds rows the caller replaced before this call. For those below F the bundle's
  // row must still equal the stock row; rows from F on are overwritten without that test.
  for (uint32_t index : state.replaced) {
    const size_t at = size_t(T) + size_t(index) * kTableEntryBytes;
    if (index < F && std::memcmp(bundle.executable_image.data() + at, stock_executable.data() + at,
                                 kTableEntryBytes) != 0)
      return disc_fail(error, "indexed replacement overlaps Keystone Folio soft-sub code");
    std::memcpy(out.patched_executable.data() + at, table + size_t(index) * kTableEntryBytes, kTableEntryBytes);
  }
  out.executable = executable;
  return true;
}

bool write_fmv_executable(PS1::ISOReader& reader, const IndexedTableEntry& executable,
                          const std::vector<uint8_t>& image, CorvaneV4::ModVirtualDisc& disc, std::string* error) {
  if (executable.size < 1 || uint64_t(executable.size) != image.size())
    return disc_fail(error, "Keystone Folio FMV executable size disagrees");
  if (!write_stock_user_data(reader, executable.start_sector, 0, image.data(), image.size(), disc, error,
                             {"cannot read the stock FMV executable sector",
                              "Keystone Folio FMV executable is not Mode 2 Form 1"}))
    return false;
  const uint32_t sectors = uint32_t(disc_sectors_for(image.size()));
  // The codes cover the user data, so they are renewed only after the image is written. The at()
  // call throws if a sector was not put in the override map.
  for (uint32_t k = 0; k < sectors; ++k)
    update_mode2_form1_edc_ecc(disc.replaced_sectors.at(executable.start_sector + k).data());
  return true;
}

bool apply_fmv_raw_sectors(PS1::ISOReader& reader, const FanFmvBundle& bundle, uint32_t stock_sectors,
                           CorvaneV4::ModVirtualDisc& disc, std::string* error) {
  for (const FanFmvRawSector& record : bundle.raw_sectors) {
    if (record.sector_address >= stock_sectors)
      return disc_fail(error, "Keystone Folio FMV sector is outside the stock disc");
    CorvaneV4::RawSector stock{};
    uint8_t digest[32];
    if (!reader.ReadRawSector(record.sector_address, stock.data()))
      return disc_fail(error, "Keystone Folio FMV stock-sector checksum failed");
    psx_sha256_compute(stock.data(), stock.size(), digest);
    if (std::memcmp(digest, record.stock_sha256.data(), 32) != 0)
      return disc_fail(error, "Keystone Folio FMV stock-sector checksum failed");
    const uint8_t* raw = record.raw_sector.data();
    // The sync, header and subheader must match the stock sector, the mode must be 2, both
    // subheader copies must agree, and bit 0x20 marks Form 2. The emplace stands last, so a sector
    // is installed only when the rest holds, and it refuses an address already overridden.
    if (std::memcmp(raw, stock.data(), 24) != 0 || raw[15] != 2 || std::memcmp(raw + 16, raw + 20, 4) != 0 ||
        !(raw[18] & 0x20) || !disc.replaced_sectors.emplace(record.sector_address, record.raw_sector).second)
      return disc_fail(error, "Keystone Folio FMV sector structure overlaps or disagrees");
  }
  return true;
}

}  // namespace OrvandaleValeth

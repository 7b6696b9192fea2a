// Composition of the indexed files of one plan. Groups keep the order of
// each index's first file; a group of one file passes unchanged, larger
// groups are merged against the stock file after their metadata agree and
// the stock file's digest matches.
#include "game/authority/disc_composer/indexed_files.h"

#include <map>

#include "game/authority/disc_composer/disc_bytes.h"
#include "game/authority/disc_composer/fan_package.h"
#include "runtime/core/util/checksum.h"

namespace OrvandaleValeth {
namespace {


// The map only remembers which slot each index's group took; the vector holds the result, so
// groups stay in first-seen order instead of sorted by index. Files for indices 9, 4, 9 give group
// 9 with the first and third file, then group 4 with the second. The groups point into `files`,
// which must outlive them.
std::vector<IndexedFileGroup> group_by_index(const std::vector<IndexedFile>& files) {
  std::vector<IndexedFileGroup> groups;
  std::map<uint32_t, size_t> position;
  for (const IndexedFile& file : files) {
    // For a known index emplace inserts nothing and `it` gives the earlier slot; for a new one the
    // current group count is the slot the push below fills.
    auto [it, fresh] = position.emplace(file.index, groups.size());
    if (fresh) groups.push_back({file.index, {}});
    groups[it->second].files.push_back(&file);
  }
  return groups;
}

// Applies every file's changes against the stock bytes; two files may set a
// byte only to the same value.
bool three_way_merge(const IndexedFileGroup& group, const std::vector<uint8_t>& stock, std::vector<uint8_t>& merged,
                     std::string* error) {
  const std::string index = std::to_string(group.index);
  for (const IndexedFile* file : group.files) {
    const std::vector<uint8_t>& payload = file->payload;
    // Bytes are compared by offset alone, so a payload of another length has no meaningful
    // counterpart in the stock file.
    if (payload.size() != stock.size() || merged.size() != stock.size())
      return disc_fail(error, "Orvandale three-way composition requires equal-size payloads at index " + index);
    for (size_t i = 0; i < payload.size(); ++i) {
      if (payload[i] == stock[i]) continue;
      // With stock byte 10 and an earlier file's 20 in `merged`, a later 20 passes and a 30 fails.
      // A later 10 was already skipped above, so an unchanged byte never reverts another file's
      // change.
      if (merged[i] != stock[i] && merged[i] != payload[i])
        return disc_fail(error, file->package_id + "/" + file->feature_id +
                               " overlaps another change while composing Orvandale index " + index + " at byte " +
                               std::to_string(i));
      merged[i] = payload[i];
    }
  }
  return true;
}

bool compose_group(PS1::ISOReader& stock_disc, const std::vector<IndexedTableEntry>& table,
                   const IndexedFileGroup& group, IndexedFile& out, std::string* error) {
  // The reader takes the size as unsigned, so a negative entry such as the XA root must be stopped
  // here.
  if (group.index >= table.size() || table[group.index].size < 1)
    return disc_fail(error, "cannot compose an invalid Orvandale indexed file");
  const IndexedFile& first = *group.files.front();
  for (const IndexedFile* file : group.files)
    if (file->compose != first.compose || file->expected_sha256 != first.expected_sha256)
      return disc_fail(error, "Orvandale indexed-file composition metadata disagrees");
  std::vector<uint8_t> stock;
  // Differences mean something only against the exact bytes the files were made for, so the digest
  // is checked before merging.
  if (!read_indexed_file(stock_disc, table[group.index], stock) || orvandale_sha256_hex(stock) != first.expected_sha256)
    return disc_fail(error, "stock Orvandale indexed-file checksum failed during composition");
  // `stock` stays untouched as the reference, while `merged` starts equal to it and so keeps stock
  // bytes wherever no file changes them.
  std::vector<uint8_t> merged = stock;
  if (first.compose == "three-way") {
    if (!three_way_merge(group, stock, merged, error)) return false;
  } else if (first.compose == "orvandale-kfx-0.11.2") {
    if (!compose_fan_package_group(group.index, group.files, stock, merged, error)) return false;
  } else {
    return disc_fail(error, "unsupported Orvandale indexed-file compositor: " + first.compose);
  }
  // The copy keeps the index, the format and `expected_sha256`, still the stock digest, which
  // `place` checks again. `sha256` must be taken before `merged` is moved away.
  out = first;
  out.sha256 = orvandale_sha256_hex(merged);
  out.payload = std::move(merged);
  out.package_id = "composed";
  out.feature_id = "composed";
  out.supersedes.clear();
  return true;
}

}  // namespace

// `out` must not be the same vector as `files`: it is cleared while the groups still point into
// `files`. After a failure it may hold the groups finished so far.
bool compose_indexed_files(PS1::ISOReader& stock, const std::vector<IndexedTableEntry>& table,
                           const std::vector<IndexedFile>& files, std::vector<IndexedFile>& out, std::string* error) {
  const std::vector<IndexedFileGroup> groups = group_by_index(files);
  out.clear();
  out.reserve(groups.size());
  for (const IndexedFileGroup& group : groups) {
    // A lone file is copied whatever compositor it names, and its stock digest is not checked
    // here.
    if (group.files.size() == 1) {
      out.push_back(*group.files.front());
      continue;
    }
    IndexedFile composed;
    if (!compose_group(stock, table, group, composed, error)) return false;
    out.push_back(std::move(composed));
  }
  return true;
}

std::string orvandale_sha256_hex(const uint8_t* bytes, size_t length) {
  uint8_t digest[32];
  psx_sha256_compute(bytes, length, digest);
  return orvandale_digest_hex(digest);
}

std::string orvandale_digest_hex(const uint8_t* digest) {
  static const char kHex[] = "0123456789abcdef";
  std::string text(64, '0');
  for (int i = 0; i < 32; ++i) {
    text[2 * i] = kHex[digest[i] >> 4];
    text[2 * i + 1] = kHex[digest[i] & 15];
  }
  return text;
}

bool is_individual_package(const IndexedFile& file, const std::string& key) {
  return file.package_id == kIndividualPackagePrefix + key;
}

bool is_or_supersedes_individual_package(const IndexedFile& file, const std::string& key) {
  if (is_individual_package(file, key)) return true;
  const std::string id = kIndividualPackagePrefix + key;
  for (const std::string& other : file.supersedes)
    if (other == id) return true;
  return false;
}

bool individual_key_payload_differs::operator()(const IndexedFile& file) const {
  // The first file is recognised by address, so the object must stay where it was when this
  // predicate was bound.
  if (&file == first_) return false;
  int position = -1;
  for (int k = 0; k < 14 && position < 0; ++k)
    if (is_individual_package(file, kIndividualPackageKeys[k])) position = k;
  if (position != wanted_) return false;
  return file.payload != first_->payload;
}

// Ten bytes make two groups: the header says 16, the output is 4 + 18 = 22 bytes, and byte 9 lands
// at 4 + 9 + 1 + 1 = 15. The zero fill already supplies flag bytes and padding. Empty input gives
// just a zero header.
std::vector<uint8_t> lzss_store(const std::vector<uint8_t>& bytes) {
  const size_t groups = (bytes.size() + 7) / 8;
  const uint32_t rounded = uint32_t(groups * 8);
  std::vector<uint8_t> out(4 + 9 * groups, 0);
  for (int i = 0; i < 4; ++i) out[i] = uint8_t(rounded >> (8 * i));
  for (size_t i = 0; i < bytes.size(); ++i) out[4 + (i / 8) * 9 + 1 + i % 8] = bytes[i];
  return out;
}

bool read_u32_le(size_t& cursor, const std::vector<uint8_t>& bytes, uint32_t& value) {
  // The first test keeps the unsigned subtraction from wrapping. With 10 bytes, cursor 6 passes
  // and 7 fails; a failure leaves `cursor` and `value` unchanged.
  if (cursor > bytes.size() || bytes.size() - cursor < 4) return false;
  value = disc_le32(bytes.data() + cursor);
  cursor += 4;
  return true;
}

}  // namespace OrvandaleValeth

// The compositor "orvandale-kfx-0.11.2": merges the fan package's files that
// target one indexed file. Whole-file claims pick the highest copy priority;
// battle edits change bytes of the decoded LZSS file; packet edits replace or
// patch packets; music edits copy the music region or the whole file; the
// experience and gold multipliers rewrite the monster records.
#include <algorithm>
#include <string>

#include "game/authority/disc_composer/disc_bytes.h"
#include "game/authority/disc_composer/fan_package.h"
#include "game/authority/disc_composer/indexed_files.h"

namespace OrvandaleValeth {
namespace {

using Bytes = std::vector<uint8_t>;


// Builds one indexed file from all the package files that target it. The files are first sorted by
// kind, then applied to a copy of the stock file in a fixed order: base claim, LZSS edits, packet
// edits, music, multipliers. Each step works on the result of the one before, while edits are
// compared with the stock file to find what they really change. A step that fails sets the message
// and ends the merge, so the composed bytes count only on true.
int key_position(const IndexedFile& file) {
  for (int k = 0; k < 14; ++k)
    if (is_individual_package(file, kIndividualPackageKeys[k])) return k;
  return -1;
}


// At these two indices a jpn-controls file can be merged as an LZSS edit; the next function lists
// those where it can be a packet edit.
bool is_jpn_controls_lzss_index(uint32_t index) { return index == 33 || index == 38; }
bool is_jpn_controls_packet_index(uint32_t index) {
  for (uint32_t i : {2588u, 2593u, 2609u, 2614u, 3953u, 3958u})
    if (index == i) return true;
  return false;
}

// The pointers lead into the caller's files and their options, so those must outlive this object.
struct Classified {
  std::vector<const IndexedFile*> base_claims, lzss_edits, packet_edits, music_edits;
  const std::string* experience = nullptr;
  const std::string* gold = nullptr;
};

// A file without the option keeps the value found so far, so the last file that names a multiplier
// decides.
const std::string* multiplier_of(const IndexedFile& file, const std::string* current) {
  auto it = file.options.find("multiplier");
  return it == file.options.end() ? current : &it->second;
}

// The decoded scratch data is thrown away; only whether decoding works matters here. A
// jpn-controls file that does not fit either edit form falls through to the base claims and
// competes as a whole file.
Classified classify(uint32_t index, const std::vector<const IndexedFile*>& files, const Bytes& stock, bool stock_lzss) {
  Classified c;
  Bytes scratch;
  std::vector<Bytes> packets;
  for (const IndexedFile* file : files) {
    if (is_individual_package(*file, "exp")) {
      c.experience = multiplier_of(*file, c.experience);
    } else if (is_individual_package(*file, "gold")) {
      c.gold = multiplier_of(*file, c.gold);
    } else if (is_individual_package(*file, "music-changes")) {
      c.music_edits.push_back(file);
    } else if (is_individual_package(*file, "no-battle-flashes") || is_individual_package(*file, "no-damage-cap")) {
      c.lzss_edits.push_back(file);
    } else if (is_individual_package(*file, "no-deathblow-levels")) {
      c.packet_edits.push_back(file);
    } else if (is_individual_package(*file, "jpn-controls") && is_jpn_controls_lzss_index(index) && stock_lzss &&
               lzss_expand(file->payload, scratch)) {
      c.lzss_edits.push_back(file);
    } else if (is_individual_package(*file, "jpn-controls") && is_jpn_controls_packet_index(index) &&
               split_packet_archive(stock, packets) && split_packet_archive(file->payload, packets)) {
      c.packet_edits.push_back(file);
    } else {
      c.base_claims.push_back(file);
    }
  }
  return c;
}

// Needs at least one claim, as it starts from the front one. The highest key position wins: among
// positions 3, 7 and -1 the claim at 7 is taken, and on a tie the earlier file stays.
bool apply_base_claim(const std::string& at, const std::vector<const IndexedFile*>& claims, Bytes& composed,
                      const IndexedFile*& chosen, std::string* error) {
  chosen = claims.front();
  int chosen_position = key_position(*chosen);
  for (const IndexedFile* claim : claims) {
    const int position = key_position(*claim);
    if (position > chosen_position) chosen = claim, chosen_position = position;
  }
  // A negative position here means that none of the claims carries a listed key.
  if (chosen_position < 0) return disc_fail(error, "unknown Keystone Folio base claim at Orvandale index " + at);
  if (std::any_of(claims.begin(), claims.end(), individual_key_payload_differs(*chosen, chosen_position)))
    return disc_fail(error, "ambiguous Keystone Folio copy priority at Orvandale index " + at);
  composed = chosen->payload;
  return true;
}

// Merges at byte level on decoded data. The edits are first gathered over the decoded stock file,
// then only the bytes that differ from stock are carried to the decoded base, so the base claim's
// other changes survive.
bool apply_lzss_edits(const std::string& at, const std::vector<const IndexedFile*>& edits, bool stock_lzss,
                      const Bytes& decoded_stock, Bytes& composed, std::string* error) {
  Bytes decoded;
  if (!stock_lzss || !lzss_expand(composed, decoded))
    return disc_fail(error, "Keystone Folio LZSS structure disagrees at Orvandale index " + at);
  Bytes buffer = decoded_stock;
  Bytes edit;
  for (const IndexedFile* file : edits) {
    if (!lzss_expand(file->payload, edit))
      return disc_fail(error, "Keystone Folio battle edit is not valid LZSS at Orvandale index " + at);
    // Bytes of an edit beyond the stock length are ignored, and a shorter edit changes nothing
    // past its own end.
    const size_t span = std::min(edit.size(), decoded_stock.size());
    for (size_t k = 0; k < span; ++k) {
      if (edit[k] == decoded_stock[k]) continue;
      // Two edits may set the same byte only to the same value. With stock 10, edits of 12 and 12
      // pass, but 12 and 14 fail.
      if (buffer[k] != decoded_stock[k] && buffer[k] != edit[k])
        return disc_fail(error, file->package_id + "/" + file->feature_id +
                               " overlaps another Keystone Folio battle edit at Orvandale index " + at + " byte " +
                               std::to_string(k));
      buffer[k] = edit[k];
    }
  }
  for (size_t k = 0; k < decoded_stock.size(); ++k) {
    if (buffer[k] == decoded_stock[k]) continue;
    // A base claim may decode to less than stock; a changed byte that has no place in it is an
    // error, not an extension.
    if (k >= decoded.size())
      return disc_fail(error, "Keystone Folio battle edit is outside the target at Orvandale index " + at);
    decoded[k] = buffer[k];
  }
  composed = lzss_store(decoded);
  return true;
}

// All three archives must hold the same number of packets, because packets are matched by
// position. Later edits see the result of earlier ones and win where both change a byte.
bool apply_packet_edit(const std::string& at, const IndexedFile& file, const Bytes& stock, Bytes& composed,
                       std::string* error) {
  std::vector<Bytes> stock_packets, composed_packets, edit_packets;
  if (!split_packet_archive(stock, stock_packets) || !split_packet_archive(composed, composed_packets) ||
      !split_packet_archive(file.payload, edit_packets) || composed_packets.size() != stock_packets.size() ||
      edit_packets.size() != stock_packets.size())
    return disc_fail(error, "Keystone Folio packet structure disagrees at Orvandale index " + at);
  for (size_t k = 0; k < stock_packets.size(); ++k) {
    const Bytes& from = stock_packets[k];
    const Bytes& to = edit_packets[k];
    Bytes& target = composed_packets[k];
    // Bytes can be matched by offset only when all three packets have equal size. Otherwise a
    // changed packet replaces the target whole, including what the base claim did to it, and an
    // unchanged one leaves the target alone.
    if (to.size() != from.size() || target.size() != to.size()) {
      if (to != from) target = to;
      continue;
    }
    for (size_t i = 0; i < to.size(); ++i)
      if (to[i] != from[i]) target[i] = to[i];
  }
  // Packets may have changed size, so the offsets are computed anew.
  if (!build_packet_archive(composed_packets, composed)) return disc_fail(error, "cannot rebuild a Keystone Folio packet archive");
  return true;
}

// The words at 324 and 328 are the start and end of the region in each file, which is why both
// need 332 bytes. The target keeps its own offsets and length.
bool apply_music_region(const std::string& at, const Bytes& edit, Bytes& composed, std::string* error) {
  if (edit.size() < 332 || composed.size() < 332) return disc_fail(error, "Keystone Folio music target is truncated");
  const uint32_t a = disc_le32(edit.data() + 324), b = disc_le32(edit.data() + 328);
  const uint32_t o = disc_le32(composed.data() + 324), t = disc_le32(composed.data() + 328);
  if (b < a || b > edit.size() || t < o || t > composed.size())
    return disc_fail(error, "Keystone Folio music region is invalid at Orvandale index " + at);
  // A longer region is cut and a shorter one is padded with zeros. Copying 600 bytes into an
  // 800-byte region clears the last 200.
  const uint32_t copied = std::min(b - a, t - o);
  std::copy_n(edit.begin() + a, copied, composed.begin() + o);
  std::fill(composed.begin() + o + copied, composed.begin() + t, uint8_t(0));
  return true;
}

// Multiplies before dividing, so 5 at "1-5x" becomes 7. Any other text leaves the value as it is.
uint32_t multiplied(uint32_t value, const std::string& text) {
  if (text == "1-5x") return value * 3 / 2;
  if (text == "2x") return value * 2;
  return value;
}

bool apply_monster_multipliers(const std::string& at, const std::string* experience, const std::string* gold,
                               Bytes& composed, std::string* error) {
  if (composed.size() < 2) return disc_fail(error, "Keystone Folio monster file is truncated");
  const uint32_t n = disc_le16(composed.data());
  if (n <= 126) return true;
  // Offsets count from the end of the fields: experience at off - 12, gold at off - 2. The first
  // word n sets how many records follow, one up to n = 494 and two from 495. The size check before
  // each record keeps its writes inside the file.
  for (size_t off = 394;; off += 368) {
    if (composed.size() < off) return disc_fail(error, "Keystone Folio monster record is truncated at Orvandale index " + at);
    if (experience) {
      // The experience value becomes a 32-bit field; the result fits in 24 bits.
      const uint32_t value = multiplied(disc_le16(composed.data() + off - 12), *experience);
      // This also runs when the multiplier changes nothing, and then clears the two upper bytes.
      for (int i = 0; i < 4; ++i) composed[off - 12 + i] = uint8_t(i < 3 ? value >> (8 * i) : 0);
    }
    if (gold && *gold != "1x") {
      const uint32_t value = multiplied(disc_le16(composed.data() + off - 2), *gold);
      composed[off - 2] = uint8_t(value);
      composed[off - 1] = uint8_t(value >> 8);
    }
    if (off + 100 >= n) return true;
  }
}

}  // namespace

bool compose_fan_package_group(uint32_t index, const std::vector<const IndexedFile*>& files, const Bytes& stock,
                               Bytes& composed, std::string* error) {
  const std::string at = std::to_string(index);
  Bytes decoded_stock;
  const bool stock_lzss = lzss_expand(stock, decoded_stock);
  const Classified c = classify(index, files, stock, stock_lzss);
  // With no base claim the edits apply to the stock file itself.
  composed = stock;

  const IndexedFile* chosen = nullptr;
  if (!c.base_claims.empty() && !apply_base_claim(at, c.base_claims, composed, chosen, error)) return false;
  // True only when the chosen claim differs from stock and belongs to one of these packages. Music
  // then goes in as a region, so the claim's other changes stay.
  const bool music_region = chosen && chosen->payload != stock &&
                            (is_or_supersedes_individual_package(*chosen, "retranslation") ||
                             is_or_supersedes_individual_package(*chosen, "text-speed") ||
                             is_or_supersedes_individual_package(*chosen, "arena"));

  if (!c.lzss_edits.empty() && !apply_lzss_edits(at, c.lzss_edits, stock_lzss, decoded_stock, composed, error))
    return false;
  for (const IndexedFile* edit : c.packet_edits)
    if (!apply_packet_edit(at, *edit, stock, composed, error)) return false;
  for (const IndexedFile* edit : c.music_edits) {
    // Without such a claim the music file replaces the whole result, including earlier edits.
    if (!music_region)
      composed = edit->payload;
    else if (!apply_music_region(at, edit->payload, composed, error))
      return false;
  }
  // Comes last so that the multipliers act on the final records, whichever file supplied them.
  if ((c.experience || c.gold) && !apply_monster_multipliers(at, c.experience, c.gold, composed, error)) return false;
  return true;
}

}  // namespace OrvandaleValeth

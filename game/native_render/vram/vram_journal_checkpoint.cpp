// The journal's "ODVJ" savestate section (see vram_journal.h): the head,
// both bitmaps and the packed shadow texels of the written texels. Prepare
// validates a section into a staged image without touching the journal;
// commit installs it as one whole-VRAM replacement. The ring, the slots and
// the counters are not saved.
#include <cstdlib>
#include <cstring>

#include "game/native_render/resources/resource_identity.h"
#include "game/native_render/resources/section_bytes.h"
#include "game/native_render/vram/vram_journal_internal.h"

// Saves the written part of the VRAM shadow into one flat section and restores it in two steps.
// The caller asks for the size, passes a buffer of exactly that length to write, and later hands
// the bytes to prepare, which checks them and returns this heap image. The image then goes either
// to commit, which copies it over g_journal and frees it, or to cancel, which just frees it.
// Saving needs a journal with no open transfers, whereas commit closes open slots itself.
struct VramJournalStaging {
  uint16_t shadow[od_render_vram::kTexels];
  uint8_t written[od_render_vram::kBitmapBytes];
  uint8_t authoritative[od_render_vram::kBitmapBytes];
  uint64_t generation;
  uint64_t texel_digest;
};

namespace {

using namespace od_render_vram;
using namespace od_render_sections;

constexpr uint32_t kVersion = 1;
constexpr uint64_t kHead = OD_RENDER_VRAM_JOURNAL_SECTION_HEAD;
// Byte offsets in the section: fixed fields fill 0 to 63, the written bitmap starts at 64, the
// authoritative one at 65600, and the packed texels at kHead.
constexpr uint64_t kWrittenAt = 64, kAuthoritativeAt = 64 + kBitmapBytes;
constexpr uint8_t kMagic[4] = {'O', 'D', 'V', 'J'};


bool open_transfer() { return g_journal.open_transfers != 0; }

// An authoritative bit without its written bit.
bool orphan_authority(const uint8_t* written, const uint8_t* authoritative) {
  for (uint32_t i = 0; i < kBitmapBytes; ++i)
    if (authoritative[i] & ~written[i]) return true;
  return false;
}

// The lowest bit comes first: texel 10 is bit 2 of byte 1.
bool bit(const uint8_t* bitmap, uint32_t i) { return bitmap[i / 8] >> (i % 8) & 1; }

}  // namespace

// Zero means no section can be made now. Otherwise the size grows by two bytes per written texel,
// so it must be asked again after further writes.
uint64_t od_render_vram_journal_checkpoint_size(void) {
  if (open_transfer()) return 0;
  return kHead + 2 * count_bits(g_journal.written);
}

int od_render_vram_journal_checkpoint_write(void* destination, uint64_t length) {
  const Journal& j = g_journal;
  if (open_transfer() || !destination) return 0;
  const uint64_t written = count_bits(j.written), authoritative = count_bits(j.authoritative);
  if (length != kHead + 2 * written || authoritative > written || orphan_authority(j.written, j.authoritative))
    return 0;
  uint8_t* d = static_cast<uint8_t*>(destination);
  uint8_t* texels = d + kHead;
  uint64_t at = 0;
  // Texels are packed in ascending index order with no index stored; the written bitmap alone
  // tells prepare where each one belongs.
  for (uint32_t i = 0; i < kTexels; ++i)
    if (bit(j.written, i)) {
      std::memcpy(texels + at, &j.shadow[i], 2);
      at += 2;
    }
  if (kHead + at != length) return 0;
  std::memcpy(d, kMagic, 4);
  put32(d + 4, kVersion);
  put64(d + 8, length);
  put64(d + 16, j.generation);
  put64(d + 24, written);
  put64(d + 32, authoritative);
  put64(d + 40, od_render_resource_digest(j.written, kBitmapBytes));
  put64(d + 48, od_render_resource_digest(j.authoritative, kBitmapBytes));
  // Taken over the packed texels in the destination, so the packing loop has to run before the
  // head is filled in.
  put64(d + 56, od_render_resource_digest(texels, at));
  std::memcpy(d + kWrittenAt, j.written, kBitmapBytes);
  std::memcpy(d + kAuthoritativeAt, j.authoritative, kBitmapBytes);
  return 1;
}

int od_render_vram_journal_checkpoint_prepare(const void* section, uint64_t length, VramJournalStaging** out_staged,
                                              uint64_t* out_generation) {
  // Both outputs are cleared before any check, so a refused section leaves null and 0 behind.
  if (out_staged) *out_staged = nullptr;
  if (out_generation) *out_generation = 0;
  if (!section || !out_staged || !out_generation || length < kHead) return 0;
  const uint8_t* s = static_cast<const uint8_t*>(section);
  const uint64_t written = get64(s + 24), authoritative = get64(s + 32);
  // W is bounded before the length is formed, so the sum cannot wrap.
  if (std::memcmp(s, kMagic, 4) != 0 || get32(s + 4) != kVersion || get64(s + 8) != length ||
      written > kTexels || authoritative > written || length != kHead + 2 * written)
    return 0;
  const uint8_t* w = s + kWrittenAt;
  const uint8_t* a = s + kAuthoritativeAt;
  const uint8_t* texels = s + kHead;
  // The digests cover the bitmaps and texels but not the head, so the two counts are also compared
  // with the bits actually set.
  if (get64(s + 40) != od_render_resource_digest(w, kBitmapBytes) ||
      get64(s + 48) != od_render_resource_digest(a, kBitmapBytes) ||
      get64(s + 56) != od_render_resource_digest(texels, 2 * written) || count_bits(w) != written ||
      count_bits(a) != authoritative || orphan_authority(w, a))
    return 0;
  // Zeroed memory matters: texels without a written bit are not in the section and stay 0 in the
  // staged shadow.
  auto* staged = static_cast<VramJournalStaging*>(std::calloc(1, sizeof(VramJournalStaging)));
  if (!staged) return 0;
  std::memcpy(staged->written, w, kBitmapBytes);
  std::memcpy(staged->authoritative, a, kBitmapBytes);
  uint64_t at = 0;
  for (uint32_t i = 0; i < kTexels; ++i)
    if (bit(w, i)) {
      std::memcpy(&staged->shadow[i], texels + at, 2);
      at += 2;
    }
  staged->generation = get64(s + 16);
  staged->texel_digest = get64(s + 56);
  *out_staged = staged;
  *out_generation = staged->generation;
  return 1;
}

// Takes ownership of the staged image once both arguments are non-zero; on the early return
// nothing is freed and the journal is unchanged.
void od_render_vram_journal_checkpoint_commit(VramJournalStaging* staged, uint64_t new_generation) {
  if (!staged || !new_generation) return;
  Journal& j = g_journal;
  for (Slot& slot : j.slots)
    if (slot.open) close_slot(slot);
  std::memcpy(j.shadow, staged->shadow, sizeof j.shadow);
  std::memcpy(j.written, staged->written, sizeof j.written);
  std::memcpy(j.authoritative, staged->authoritative, sizeof j.authoritative);
  VramMutationRecord r{};
  j.serial = advance(j.serial);
  r.serial = j.serial;
  r.generation_after = new_generation;
  // Read before j.generation is overwritten below, so the record links the old generation to the
  // new one.
  r.generation_before = j.generation;
  r.payload_digest = staged->texel_digest;
  r.kind = OD_RENDER_VRAM_REPLACEMENT;
  r.width = 1024;
  r.height = 512;
  // 1024 x 512 texels of two bytes make 1048576 bytes.
  r.size = 1 << 20;
  j.ring[(r.serial - 1) % OD_RENDER_VRAM_JOURNAL_RING] = r;
  j.generation = new_generation;
  // The counters restart as if this replacement were the first record, while the serial carries on
  // from its old value.
  j.records_appended = 1;
  j.replacements = 1;
  j.readbacks = j.movie_frames = j.cancelled = j.incomplete = j.conflicts = 0;
  j.open_transfers = 0;
  std::free(staged);
}

void od_render_vram_journal_checkpoint_cancel(VramJournalStaging* staged) { std::free(staged); }

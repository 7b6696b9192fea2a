// Disc sector services (see disc_sectors.h).
#include "mods/runtime/disc_sectors.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "mods/runtime/mod_state.h"
#include "runtime/disc/image/iso_reader.h"

namespace CorvaneV4 {
namespace {

using SectorIndex = std::map<uint32_t, std::vector<uint64_t>>;

// 64 MiB. A directory entry declaring more is refused before any sector is read, and the bound
// also keeps the 32-bit offset of the read loop from wrapping.
constexpr uint32_t kMaxDiscFileBytes = 0x4000000;

// Null means the plan has nothing for that sector. Otherwise the pointer is into the index itself
// and holds only while the index is unchanged.
const std::vector<uint64_t>* indexed(const SectorIndex& index, uint32_t lba) {
  const auto it = index.find(lba);
  return it == index.end() ? nullptr : &it->second;
}

// One pass over buffer in one view; false when a guard failed (reported,
// and the disc overlay is then off).
bool patch_pass(ModRuntimeState& s, uint32_t lba, bool raw_view, uint8_t* buffer, uint32_t length) {
  // The position is formed in 64 bits because LBA x 2352 can pass 32 bits. User sector 100 covers
  // 204800 up to, not including, 206848.
  const uint64_t pos = uint64_t(lba) * length, end = pos + length;
  const auto* writes = indexed(raw_view ? s.raw_patch_index : s.user_patch_index, lba);
  const auto* overlays = indexed(raw_view ? s.raw_overlay_index : s.user_overlay_index, lba);
  if (!writes && !overlays) return true;
  const ModPatchTarget view = raw_view ? ModPatchTarget::DiscRaw : ModPatchTarget::DiscUser;
  // Only a write of this view whose expected bytes lie wholly within the sector counts, so neither
  // the compare nor the copy starts outside the buffer.
  auto inside = [&](const ModResolution::Write& w) {
    return w.target == view && w.address >= pos && w.address + w.expected.size() <= end;
  };
  // Every guard is compared before the first byte is written, so a failed guard leaves the buffer
  // as this pass received it.
  if (writes) {
    for (uint64_t i : *writes) {
      const ModResolution::Write& w = s.active.writes[i];
      if (!inside(w) || std::memcmp(buffer + (w.address - pos), w.expected.data(), w.expected.size()) == 0) continue;
      std::fprintf(stderr,
                   "corvane: disc mod plan %s rejected at LBA %u+%zu (expected-byte guard failed; disc overlay "
                   "disabled)\n",
                   s.active.digest.c_str(), lba, size_t(w.address - pos));
      s.disc_overlay_disabled = true;
      return false;
    }
    for (uint64_t i : *writes) {
      const ModResolution::Write& w = s.active.writes[i];
      if (!inside(w)) continue;
      // A write with fields changes just those bytes, each offset counted from the write's own
      // address; without fields the whole replacement goes in.
      if (w.fields.empty()) {
        std::memcpy(buffer + (w.address - pos), w.replacement.data(), w.replacement.size());
        continue;
      }
      for (const auto& f : w.fields) std::memcpy(buffer + (w.address - pos + f.offset), f.bytes.data(), f.bytes.size());
    }
  }
  // Overlays go on after the writes, so where both touch a byte the overlay's stays.
  if (overlays) {
    for (uint64_t i : *overlays) {
      const ModResolution::Overlay& o = s.active.overlays[i];
      // The overlap of payload and sector. A 2000-byte payload at 204000 over user sector 100
      // gives lo 204800 and hi 206000: 1200 bytes, taken from payload offset 800, land at the
      // buffer's start.
      const uint64_t lo = std::max(o.offset, pos), hi = std::min(o.offset + o.payload.size(), end);
      if (hi > lo) std::memcpy(buffer + (lo - pos), o.payload.data() + (lo - o.offset), hi - lo);
    }
  }
  return true;
}

bool patching(const ModRuntimeState& s) {
  return s.initialized && s.disc_patches_enabled && !s.disc_overlay_disabled;
}

// One file sector as the drive delivers its user data, patched; false when
// it cannot be read or is no data sector.
bool read_file_sector(ModRuntimeState& s, PS1::ISOReader& reader, uint32_t lba, uint8_t* user) {
  uint8_t raw[PS1::kRawSectorBytes];
  if (reader.ReadRawSector(lba, raw)) {
    const uint8_t mode = raw[15];
    // Bit 0x20 of the submode byte marks Form 2, whose sectors do not carry 2048 bytes of user
    // data, so they are refused.
    if (mode != 1 && !(mode == 2 && !(raw[18] & 0x20))) return false;
    // For Mode 2 this call also makes the user-view pass at byte 24. Mode 1 gets only the raw pass
    // from it, hence the separate user call below.
    mod_runtime_patch_disc_sector(lba, 1, raw, sizeof raw);
    if (mode == 1) {
      mod_runtime_patch_disc_sector(lba, 0, raw + 16, PS1::kUserSectorBytes);
      std::memcpy(user, raw + 16, PS1::kUserSectorBytes);
    } else {
      std::memcpy(user, raw + 24, PS1::kUserSectorBytes);
    }
    return true;
  }
  // Without a raw sector only the user view can be patched.
  if (!reader.ReadSector(lba, user)) return false;
  mod_runtime_patch_disc_sector(lba, 0, user, PS1::kUserSectorBytes);
  return true;
}

}  // namespace
}  // namespace CorvaneV4

void mod_runtime_enable_disc_patches(void) { CorvaneV4::mod_runtime_state().disc_patches_enabled = true; }

void mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t* buffer, uint32_t length) {
  using namespace CorvaneV4;
  ModRuntimeState& s = mod_runtime_state();
  if (!patching(s) || !buffer || length == 0) return;
  if (!patch_pass(s, lba, raw != 0, buffer, length) || !raw) return;
  // Mode 2 Form 1: the user data at byte 24 in the user view as well.
  if (length >= 2072 && buffer[15] == 2 && !(buffer[18] & 0x20) && !s.disc_overlay_disabled)
    patch_pass(s, lba, false, buffer + 24, PS1::kUserSectorBytes);
}

int psx_mod_read_disc_file(const char* name, uint8_t* buffer, uint32_t capacity, uint32_t* size_out) {
  using namespace CorvaneV4;
  if (!size_out) return 0;
  *size_out = 0;
  // A null buffer is accepted only with capacity 0, which makes it the size query.
  if (!name || !name[0] || (!buffer && capacity != 0)) return 0;
  try {
    ModRuntimeState& s = mod_runtime_state();
    const std::filesystem::path& image = !s.effective_disc_path.empty() ? s.effective_disc_path : s.disc_path;
    if (image.empty()) return 0;
    auto reader = std::make_unique<PS1::ISOReader>();
    if (!reader->Open(image)) return 0;
    PS1::ISOFileEntry file;
    if (!reader->FindFile(name, file) || file.is_directory || file.size == 0 || file.size > kMaxDiscFileBytes)
      return 0;
    if (!buffer) {
      *size_out = file.size;
      return 1;
    }
    if (capacity < file.size) return 0;
    uint8_t user[PS1::kUserSectorBytes];
    // A 5000-byte file takes three sectors, the last giving 904 bytes.
    for (uint32_t off = 0; off < file.size; off += PS1::kUserSectorBytes) {
      if (!read_file_sector(s, *reader, file.lba + off / PS1::kUserSectorBytes, user)) return 0;
      // With the overlay off the sector may lack its patches, so the read fails rather than return
      // a mixed file. The buffer may already hold earlier sectors.
      if (s.disc_overlay_disabled) return 0;
      std::memcpy(buffer + off, user, std::min<uint32_t>(PS1::kUserSectorBytes, file.size - off));
    }
    *size_out = file.size;
    return 1;
  } catch (...) {
    return 0;
  }
}

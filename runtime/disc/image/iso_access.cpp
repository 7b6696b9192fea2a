// The disc access interface over PS1::ISOReader. Sector precedence is fixed:
// a virtual-disc sector of the mod runtime, else the image's own sector; the
// plan's byte patches then apply to whichever was delivered. A user-data read
// of a virtual sector takes the Mode 2 Form 1 user data at byte 24.
#include "runtime/disc/image/iso_access.h"

#include <cstring>
#include <memory>

#include "mods/runtime/disc_sectors.h"
#include "mods/runtime/mod_state.h"
#include "mods/runtime/virtual_disc.h"
#include "runtime/disc/image/iso_reader.h"

using PS1::kRawSectorBytes;
using PS1::kUserSectorBytes;

// A reader lent by the mod runtime wins over opening the file. Once the runtime demands a verified
// disc, a path it lends nothing for yields null before the image is touched. Exceptions end here
// as null, and the unique_ptr frees a reader whose Open failed.
IsoReader* iso_open(const char* path) {
  if (!path) return nullptr;
  try {
    if (PS1::ISOReader* lent = CorvaneV4::mod_runtime_take_verified_disc(path)) return lent;
    if (CorvaneV4::mod_runtime_requires_verified_disc()) return nullptr;
    auto reader = std::make_unique<PS1::ISOReader>();
    if (!reader->Open(path)) return nullptr;
    return reader.release();
  } catch (...) {
    return nullptr;
  }
}

// The mod runtime is asked first: a true answer means it has taken the reader back, so deleting it
// here as well would destroy an object the caller no longer owns.
void iso_close(IsoReader* reader) {
  if (!reader) return;
  if (CorvaneV4::mod_runtime_return_verified_disc(reader)) return;
  delete reader;  // the destructor closes the image
}

int iso_read_sector(IsoReader* reader, uint32_t lba, uint8_t* out, int size) {
  if (!out || size < int(kUserSectorBytes) || !reader) return 0;
  uint8_t raw[kRawSectorBytes] = {};
  if (mod_runtime_read_virtual_raw_sector(lba, raw, kRawSectorBytes)) {
    // Patched while still a full 2352-byte sector, before bytes 24 to 2071 are copied out; the
    // image path below patches the bare 2048 bytes and passes 0 instead of 1.
    mod_runtime_patch_disc_sector(lba, 1, raw, kRawSectorBytes);
    std::memcpy(out, raw + 24, kUserSectorBytes);
    return 1;
  }
  if (!reader->ReadSector(lba, out)) return 0;
  mod_runtime_patch_disc_sector(lba, 0, out, kUserSectorBytes);
  return 1;
}

int iso_read_raw_sector(IsoReader* reader, uint32_t lba, uint8_t* out, int size) {
  if (!out || size < int(kRawSectorBytes) || !reader) return 0;
  // The image is read only when no virtual sector exists, so a 2048-byte image, which has no raw
  // sectors, can still deliver virtual ones.
  if (!mod_runtime_read_virtual_raw_sector(lba, out, uint32_t(size)) &&
      !reader->ReadRawSector(lba, out))
    return 0;
  mod_runtime_patch_disc_sector(lba, 1, out, kRawSectorBytes);
  return 1;
}

const char* iso_read_error(IsoReader* reader) {
  if (!reader || reader->ReadError().empty()) return nullptr;
  // Points into the reader's own string, which its next sector read clears.
  return reader->ReadError().c_str();
}

int iso_read_subq(IsoReader* reader, uint32_t lba, uint8_t* out, int size, int* good) {
  if (!reader || !out || size < 12 || !good) return 0;
  bool from_toc = false;
  // On failure *good keeps its old value.
  if (!reader->ReadSubChannelQ(lba, out, &from_toc)) return 0;
  *good = from_toc ? 1 : 0;
  return 1;
}

int iso_has_subq_replacements(IsoReader* reader) {
  return reader && reader->SubQReplacementCount() > 0 ? 1 : 0;
}

uint32_t iso_sector_count(IsoReader* reader) {
  return reader ? mod_runtime_effective_sector_count(reader->GetSectorCount()) : 0;
}

int iso_track_count(IsoReader* reader) { return reader ? int(reader->TrackCount()) : 1; }

// An unknown track number also gives 0, the same answer as a track starting at LBA 0.
uint32_t iso_track_start_lba(IsoReader* reader, int track) {
  return reader ? reader->TrackStartLBA(track) : 0;
}

// With a cue sheet file starting at LBA 1000, INDEX 00 at 0 and INDEX 01 at 150, this gives 1000
// and the start is 1150.
uint32_t iso_track_pregap_lba(IsoReader* reader, int track) {
  return reader ? reader->TrackPregapLBA(track) : 0;
}

int iso_track_is_audio(IsoReader* reader, int track) {
  return reader && reader->TrackIsAudio(track) ? 1 : 0;
}

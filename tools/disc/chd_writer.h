// A small CHD writer for CD images, enough for fixtures and benchmarks: the
// version 5 container without compression (a raw hunk map), or version 4 with
// every hunk deflated (zlib), with CD track metadata. Frames are 2448 bytes
// (sector + 96 zero subcode bytes), each track padded to a multiple of 4
// frames. Sector bytes are stored exactly as given: callers that want CD audio
// in the container's big-endian order swap it themselves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace disc_tools {

struct ChdTrack {
  std::string type = "MODE2_RAW";  // TYPE word of the metadata
  std::vector<uint8_t> sectors;    // whole 2352-byte sectors, stored as given
  int pregap = 0;                  // PREGAP frames
  std::string pgtype = "MODE1";    // PGTYPE word; "V..." means the pregap is in sectors
  bool old_tag = false;            // write a 'CHTR' entry (no pregap fields) instead of 'CHT2'
};

struct ChdMeta {
  uint32_t tag = 0;
  std::string text;  // written with its terminating NUL
};

struct ChdOptions {
  bool zlib = false;        // version 4 with deflated hunks; else version 5 uncompressed
  uint32_t hunk_frames = 8;
  // Overrides: a hunk size that need not be whole frames, and metadata entries
  // written instead of the track list's own.
  uint32_t hunk_bytes = 0;
  bool custom_meta = false;
  std::vector<ChdMeta> meta;
};

constexpr uint32_t chd_tag(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 |
         uint32_t(uint8_t(d));
}

std::string chd_track_text(int number, const ChdTrack& track);
// The whole file in memory; empty on a bad argument.
std::vector<uint8_t> build_chd(const std::vector<ChdTrack>& tracks, const ChdOptions& options);
bool write_chd(const std::string& path, const std::vector<ChdTrack>& tracks, const ChdOptions& options);
// Garbles the stored bytes of one hunk of a version 4 file (zlib) that
// build_chd deflated, so that the hunk no longer decodes; false when the
// file has no such deflated hunk.
bool damage_chd_hunk(std::vector<uint8_t>& file, uint32_t hunk);

// Byte-swaps every 16-bit word (little-endian CD audio to the CHD's order).
std::vector<uint8_t> swap16(std::vector<uint8_t> data);

}  // namespace disc_tools

// Disc identification: for an image the player picked, whether it can be read,
// whether it carries an ISO9660 volume where a PS1 disc has one, its volume
// identifier, boot serial and region, whether it holds the serial the build
// expects, its CRC-32, and the fingerprint of its table of contents (SHA-256 of
// a short text describing the track layout as the reader sees it, whatever the
// container). Nothing here fails by exception or prints: every finding and
// every miss is data in the returned record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace PS1 {
class ISOReader;
}

namespace CorvaneV4 {

struct DiscIdentity {
  bool readable = false;        // the data file (or the CHD) could be opened
  bool iso_header = false;      // a primary volume descriptor was found
  std::string volume_id;        // its identifier, trailing blanks removed
  std::string boot_serial;      // AAAA-NNNNN, or empty
  std::string region;           // "NTSC-U", "PAL", "NTSC-J" or empty
  bool expected_serial_given = false;
  bool serial_match = false;
  bool crc_computed = false;
  uint32_t crc32 = 0;
  bool crc_check_requested = false;
  bool crc_match = false;
  bool uses_cue = false;
  bool raw_fallback = false;
  bool cue_redirected = false;
  bool toc_opened = false;      // the image opened as a reader
  std::string mount_error;      // why it did not (the reader's text), else empty
  int32_t track_count = 0;      // at least 1 once the TOC was read
  uint32_t leadout_lba = 0;     // the reader's sector count
  std::string toc_sha256;       // 64 lower-case hex digits, empty when unread
  // Track files that end in a partial sector of the size their cue sheet
  // names: the file and its stray byte count, in disc order.
  std::vector<std::pair<std::string, uint32_t>> stray_tails;
  bool netplay_ok = true;
  std::string netplay_message;
  std::string message;          // the diagnostic for the player; empty when all was found
};

// What a netplay session requires of the disc.
struct NetplayDiscExpect {
  bool require_cue = false;
  int32_t required_tracks = 0;  // checked when 1 or more
  bool check_leadout = false;
  uint32_t required_leadout_lba = 0;
  std::string required_disc_fp;  // checked when not empty
};

// The CRC is computed only with compute_crc; crc_match is judged only when
// check_crc is set as well. expect may be null.
DiscIdentity identify_disc(const std::filesystem::path& image, const std::string& expected_serial,
                           uint32_t expected_crc, bool check_crc, bool compute_crc,
                           const NetplayDiscExpect* expect);
void apply_netplay_disc_expect(DiscIdentity& id, const NetplayDiscExpect& expect);

// The first "cdrom:" boot path in the bytes whose file name has the shape of a
// serial (SLUS_123.45 gives SLUS-12345); empty when there is none.
std::string boot_serial_from_text(const uint8_t* data, size_t length);
std::string region_from_serial(std::string_view serial);
// The TOC identity text whose SHA-256 is the fingerprint.
std::string toc_identity_text(const PS1::ISOReader& reader);

}  // namespace CorvaneV4

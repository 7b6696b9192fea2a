// Disc identification. Two looks at the image: the reader's view (TOC and the
// ISO9660 SYSTEM.CNF), and the data file itself, probed at the byte offsets of
// LBA 16's user data in a 2352-byte (Mode 2, then Mode 1) and a 2048-byte
// sector image, scanned (first 16 MiB, or
// the first 8192 user-data sectors of a CHD) for the boot serial, and hashed.
// When several problems occur the later message wins, except the TOC message,
// which is written only into an empty one.
#include "runtime/disc/image/disc_identity.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "config/input_file.h"
#include "runtime/core/util/checksum.h"
#include "runtime/disc/image/cue_sheet.h"
#include "runtime/disc/image/disc_path.h"
#include "runtime/disc/image/iso_reader.h"

namespace fs = std::filesystem;

namespace CorvaneV4 {
namespace {

// A raw Mode 2 sector has 12 sync bytes, a 4-byte header and an 8-byte subheader before its user
// data, so the descriptor starts at 37632 + 24 = 37656.
constexpr uint64_t kRawPvdOffset = 16 * 2352 + 24;  // LBA 16 of a 2352-byte Mode 2 image
// Mode 1 has no subheader, so the descriptor starts 8 bytes earlier, at 37648.
constexpr uint64_t kMode1PvdOffset = 16 * 2352 + 16;  // the same in a Mode 1 image
constexpr uint64_t kIsoPvdOffset = 16 * 2048;       // LBA 16 of a 2048-byte image
constexpr uint64_t kScanBytes = 16u << 20;
constexpr uint32_t kChdScanSectors = 8192;
constexpr size_t kCrcBlock = 1u << 20;
// Characters without the terminator; both format_message and the netplay message are cut to this
// length.
constexpr size_t kMessageMax = 159;

// Reads the first 7 bytes only: descriptor type 1 (primary), the standard identifier, version 1.
// Other descriptor types carry the same identifier, so the type byte has to be tested too.
bool is_pvd(const uint8_t* d) { return d[0] == 1 && std::memcmp(d + 1, "CD001", 5) == 0 && d[6] == 1; }

std::string pvd_volume_id(const uint8_t* pvd) {
  // The identifier is a fixed 32-byte field padded with blanks and has no terminator, hence the
  // explicit length.
  std::string id(reinterpret_cast<const char*>(pvd + 40), 32);
  while (!id.empty() && (id.back() == ' ' || id.back() == '\t')) id.pop_back();
  return id;
}

// Taking the array by reference fixes the length at 32 in the type, so the result has 64 digits; a
// byte 0x0A gives "0a", leading zero kept.
std::string hex_digest(const uint8_t (&digest)[32]) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : digest) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

std::string format_message(const char* fmt, ...) {
  char buf[kMessageMax + 1];
  va_list ap;
  va_start(ap, fmt);
  // Longer text is truncated and still terminated. The arguments pass through varargs, so they
  // must be plain C types that match the format, not std::string.
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

bool is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The boot path's file name as a serial, or empty when it has another shape.
std::string serial_from_boot_path(std::string_view path) {
  size_t cut = path.find_last_of("\\/");
  if (cut != std::string_view::npos) path = path.substr(cut + 1);
  std::string kept;
  // Punctuation is dropped before the shape is tested, so SLUS_123.45 becomes SLUS12345.
  for (char c : path)
    if (is_alpha(c) || is_digit(c)) kept.push_back(c);
  kept = ascii_upper(kept);
  // Four letters and five digits are needed. PSX.EXE leaves only six characters and is rejected
  // here; characters after the ninth are ignored.
  if (kept.size() < 9) return {};
  for (int i = 0; i < 4; ++i)
    if (!is_alpha(kept[i])) return {};
  for (int i = 4; i < 9; ++i)
    if (!is_digit(kept[i])) return {};
  return kept.substr(0, 4) + "-" + kept.substr(4, 5);
}

// Must not be called with an empty expected serial, since an empty string is found in any text;
// identify_from_scan guards this with expected_serial_given.
void match_serial(DiscIdentity& id, const std::string& expected, std::string_view scanned) {
  std::string e = ascii_upper(expected);
  std::string f = e;
  // Builds the spelling used for boot file names: SLUS-12345 becomes SLUS_123.45. A serial of
  // another shape is searched only as given.
  if (e.size() == 10 && e[4] == '-') f = e.substr(0, 4) + "_" + e.substr(5, 3) + "." + e.substr(8, 2);
  // The scanned bytes are compared case-sensitively with upper-case text. A lower-case name in the
  // image can therefore match only through boot_serial, which is already upper-cased.
  id.serial_match = scanned.find(e) != std::string_view::npos ||
                    scanned.find(f) != std::string_view::npos ||
                    (!id.boot_serial.empty() && id.boot_serial == e);
}

void inspect_disc_toc(DiscIdentity& id, const DiscPathResolution& res) {
  id.uses_cue = res.uses_cue;
  id.raw_fallback = res.raw_fallback;
  id.cue_redirected = res.cue_redirected;
  PS1::ISOReader reader;
  // On failure the track count stays 0 and the fingerprint empty; toc_opened tells
  // apply_netplay_disc_expect not to judge those defaults.
  if (!reader.Open(res.image)) {
    id.toc_opened = false;
    id.mount_error = reader.OpenError();
    if (id.message.empty())
      id.message =
          "Could not mount the disc image for TOC inspection (missing track FILE or unreadable cue).";
    return;
  }
  id.toc_opened = true;
  uint8_t pvd[PS1::kUserSectorBytes];
  // SYSTEM.CNF is looked up only when sector 16 holds a volume descriptor. A serial found here
  // takes precedence, because the later scan fills boot_serial only when it is empty.
  if (reader.ReadSector(16, pvd) && is_pvd(pvd)) {
    std::vector<uint8_t> cnf(4096);
    size_t n = reader.ReadFile("SYSTEM.CNF", cnf.data(), cnf.size());
    id.boot_serial = boot_serial_from_text(cnf.data(), n);
  }
  for (const PS1::BinSegment* seg : reader.SegmentsWithStrayBytes()) id.stray_tails.emplace_back(seg->path, seg->stray_bytes);
  // Raised to at least 1 in the same way as in toc_identity_text, so the count reported and the
  // count hashed agree.
  id.track_count = std::max<int32_t>(1, int32_t(reader.TrackCount()));
  id.leadout_lba = reader.GetSectorCount();
  // The fingerprint covers the track layout, not the contents: two images with equal tracks,
  // starts, pregaps and lead-out get the same digest.
  std::string text = toc_identity_text(reader);
  uint8_t digest[32];
  psx_sha256_compute(text.data(), text.size(), digest);
  id.toc_sha256 = hex_digest(digest);
}

// Serial, matching and region once a descriptor was found; the serial steps
// run only when the scan read.
void identify_from_scan(DiscIdentity& id, const std::string& expected, const uint8_t* scan, size_t scan_size,
                        bool scanned, const char* scan_failure) {
  if (scanned) {
    std::string_view bytes(reinterpret_cast<const char*>(scan), scan_size);
    // This has to come before matching and region, which both use boot_serial.
    if (id.boot_serial.empty()) id.boot_serial = boot_serial_from_text(scan, scan_size);
    if (id.expected_serial_given) match_serial(id, expected, bytes);
  } else {
    // serial_match stays false here, even if SYSTEM.CNF already gave a serial.
    id.message = scan_failure;
  }
  // The expected serial stands in when the disc gave none, so a filled region does not prove that
  // a serial was found on the disc.
  id.region = region_from_serial(id.boot_serial.empty() ? expected : id.boot_serial);
}

void store_crc(DiscIdentity& id, uint32_t crc_register, uint32_t expected_crc, bool check_crc) {
  // Callers pass the running register, started at all ones; the closing inversion of the CRC-32 is
  // done here once, for both the data file and the CHD path.
  id.crc32 = ~crc_register;
  id.crc_computed = true;
  if (check_crc) id.crc_match = expected_crc == id.crc32;
}

// Succeeds only when all len bytes arrive; after a failure the buffer may be partly filled. pread
// leaves the descriptor's file position alone, so the probes, scan and checksum can read in any
// order.
bool read_at(int fd, uint64_t offset, uint8_t* out, size_t len) {
  size_t done = 0;
  while (done < len) {
    const ssize_t n = ::pread(fd, out + done, len - done, off_t(offset + done));
    // An interrupted read is repeated and a short one continued from where it stopped. A result of
    // 0 means the file ended before len bytes and counts as failure.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// The checks of an opened data file of `size` bytes.
void identify_open_data_file(DiscIdentity& id, int fd, uint64_t size, const std::string& expected,
                             uint32_t expected_crc, bool check_crc, bool compute_crc) {
  uint8_t pvd[2048];
  bool found = false;
  // The file must reach the last descriptor byte, so at least 37656 + 2048 = 39704 bytes. The Mode
  // 1 probe ends 8 bytes earlier and is covered by the same test.
  if (size > kRawPvdOffset + 2047) {
    found = read_at(fd, kRawPvdOffset, pvd, 2048) && is_pvd(pvd);
    if (!found) found = read_at(fd, kMode1PvdOffset, pvd, 2048) && is_pvd(pvd);
  }
  // A 2048-byte sector image is tried last and needs only 32768 + 2048 = 34816 bytes, so small
  // images can skip the raw probes and still be recognised.
  if (!found && size >= kIsoPvdOffset + 2048)
    found = read_at(fd, kIsoPvdOffset, pvd, 2048) && is_pvd(pvd);
  // Without a descriptor neither the scan nor the checksum runs, and the region can only come from
  // the expected serial.
  if (!found) {
    id.message = "No ISO9660 CD001 header was found at the standard PS1 disc locations.";
    id.region = region_from_serial(expected);
    return;
  }

  id.iso_header = true;
  id.volume_id = pvd_volume_id(pvd);
  // Read in full before it is looked at: no need to clear it first.
  const size_t scan_size = size_t(std::min(size, kScanBytes));
  std::unique_ptr<uint8_t[]> scan(new uint8_t[scan_size]);
  // read_at is an argument, so the buffer is filled before the function body looks at it. If the
  // read fails, the bytes are not examined, and the checksum below is still attempted.
  identify_from_scan(id, expected, scan.get(), scan_size, read_at(fd, 0, scan.get(), scan_size),
                     "The ISO header is present, but the image could not be scanned.");

  if (compute_crc) {
    // The whole file is hashed in 1 MiB blocks, so memory use does not grow with the image.
    std::vector<uint8_t> block(kCrcBlock);
    uint32_t crc = 0xFFFFFFFFu;
    uint64_t at = 0;
    ssize_t n;
    // Runs until pread reports the end of the file, not until `size`; a short read just advances
    // `at` by what arrived.
    while ((n = ::pread(fd, block.data(), block.size(), off_t(at))) != 0) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return;  // not a checksum of part of it
      crc = crc32_update(crc, block.data(), uint64_t(n));
      at += uint64_t(n);
    }
    store_crc(id, crc, expected_crc, check_crc);
  }
}

void identify_data_file(DiscIdentity& id, const DiscPathResolution& res, const std::string& expected,
                        uint32_t expected_crc, bool check_crc, bool compute_crc,
                        const NetplayDiscExpect* expect) {
  // A cue sheet left as the data file is one that resolution could not mount:
  // its text is no disc data, and the resolution's note says why.
  const InputFile file = path_has_extension_ci(res.data_file, ".cue")
                             ? InputFile{}
                             : open_input_file(res.data_file.c_str(), InputFileKind::disc_image);
  if (file.fd < 0) {
    // The resolution's note names the sheet and the reason, so it replaces the general mount
    // message set by inspect_disc_toc.
    id.message = !res.message.empty() ? res.message
                                      : "Could not open the disc image or its CUE-referenced BIN file.";
    if (expect) apply_netplay_disc_expect(id, *expect);
    else if (!id.toc_opened) id.netplay_ok = false;
    return;
  }
  id.readable = true;
  // The descriptor stays owned by this function: the callee has several early returns and none of
  // them closes it.
  identify_open_data_file(id, file.fd, file.size, expected, expected_crc, check_crc, compute_crc);
  ::close(file.fd);
  // Judged from the TOC fields alone, so a missing descriptor or serial does not affect the
  // netplay verdict.
  if (expect) apply_netplay_disc_expect(id, *expect);
}

void identify_chd(DiscIdentity& id, const DiscPathResolution& res, const std::string& expected,
                  uint32_t expected_crc, bool check_crc, bool compute_crc) {
  PS1::ISOReader reader;
  if (!reader.Open(res.image)) {
    id.message = "Could not open or decode the CHD disc image.";
    return;
  }
  id.readable = true;
  uint8_t pvd[PS1::kUserSectorBytes];
  if (!reader.ReadSector(16, pvd) || !is_pvd(pvd)) {
    id.message = "No ISO9660 CD001 header was found in the CHD data track.";
    id.region = region_from_serial(expected);
    return;
  }
  id.iso_header = true;
  id.volume_id = pvd_volume_id(pvd);

  uint32_t count = reader.GetSectorCount();
  // A disc shorter than the limit is scanned to its end.
  uint32_t scan_sectors = std::min(count, kChdScanSectors);
  std::vector<uint8_t> scan(size_t(scan_sectors) * PS1::kUserSectorBytes);
  bool scanned = true;
  // Stops at the first unreadable sector; the scan then counts as failed as a whole and the
  // sectors already read are not searched.
  for (uint32_t lba = 0; lba < scan_sectors && scanned; ++lba)
    scanned = reader.ReadSector(lba, scan.data() + size_t(lba) * PS1::kUserSectorBytes);
  // The buffer holds user data only, so a serial that crosses a sector boundary is contiguous
  // here, with no sector headers in between.
  identify_from_scan(id, expected, scan.data(), scan.size(), scanned,
                     "The CHD header is present, but its data track could not be scanned.");

  if (compute_crc) {
    uint8_t raw[PS1::kRawSectorBytes];
    uint32_t crc = 0xFFFFFFFFu;
    // Covers every sector the reader counts, in LBA order and in raw form, not just the scanned
    // part.
    for (uint32_t lba = 0; lba < count; ++lba) {
      // One undecodable sector ends the checksum with crc_computed false, so no partial value is
      // reported.
      if (!reader.ReadRawSector(lba, raw)) {
        id.crc_computed = false;
        id.message = "The CHD opened, but a raw sector could not be decoded.";
        return;
      }
      crc = crc32_update(crc, raw, sizeof raw);
    }
    store_crc(id, crc, expected_crc, check_crc);
  }
}

}  // namespace

std::string boot_serial_from_text(const uint8_t* data, size_t length) {
  // The shortest useful text is the six characters of the key plus one byte of name.
  if (!data || length < 7) return {};
  static const char kKey[] = "cdrom";
  // Each "cdrom:" (any letter case) in order, found by its colon.
  for (const uint8_t* colon = static_cast<const uint8_t*>(std::memchr(data + 5, ':', length - 5)); colon;
       colon = static_cast<const uint8_t*>(std::memchr(colon + 1, ':', size_t(data + length - colon - 1)))) {
    // The search began at data + 5, so five bytes always precede the colon and this cannot wrap.
    // In "BOOT = cdrom:\SLUS_123.45;1" the colon is at 12, p is 7 and the name starts at 14.
    const size_t p = size_t(colon - data) - 5;
    // True only when the colon is the last byte; no later one can exist, so the search ends.
    if (p + 7 > length) break;
    bool match = true;
    for (size_t i = 0; i < 5 && match; ++i) {
      char c = char(data[p + i]);
      char lower = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
      match = lower == kKey[i];
    }
    if (!match) continue;
    // Any number of slashes may follow the colon, including none or a doubled backslash.
    size_t q = p + 6;
    while (q < length && (data[q] == '\\' || data[q] == '/')) ++q;
    size_t start = q;
    // The length cap keeps binary data after a chance match from being taken as a long name. The
    // semicolon ends the name before the ISO9660 version suffix, ";1".
    while (q < length && q - start < 33) {
      uint8_t c = data[q];
      if (c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';') break;
      ++q;
    }
    std::string serial =
        serial_from_boot_path(std::string_view(reinterpret_cast<const char*>(data + start), q - start));
    // A name of another shape, such as PSX.EXE, does not end the search; the next key is tried.
    if (!serial.empty()) return serial;
  }
  return {};
}

// Only the first four characters count, so SLUS-12345 and slus_123.45 both give NTSC-U. A shorter
// serial or an unlisted prefix gives an empty region.
std::string region_from_serial(std::string_view serial) {
  if (serial.size() < 4) return {};
  std::string prefix = ascii_upper(serial.substr(0, 4));
  static const struct {
    const char* prefix;
    const char* region;
  } kRegions[] = {
      {"SCUS", "NTSC-U"}, {"SLUS", "NTSC-U"}, {"LSP9", "NTSC-U"}, {"SCES", "PAL"},
      {"SLES", "PAL"},    {"SCED", "PAL"},    {"SLED", "PAL"},    {"SCPS", "NTSC-J"},
      {"SLPS", "NTSC-J"}, {"SLPM", "NTSC-J"}, {"SCPM", "NTSC-J"}, {"ESPM", "NTSC-J"},
  };
  for (const auto& r : kRegions)
    if (prefix == r.prefix) return r.region;
  return {};
}

std::string toc_identity_text(const PS1::ISOReader& reader) {
  int32_t tracks = std::max<int32_t>(1, int32_t(reader.TrackCount()));
  // These bytes are hashed, so any change to wording, order or separators changes every
  // fingerprint and breaks comparison with stored required_disc_fp values.
  std::string text = "corvane-toc-v1\ntracks=" + std::to_string(tracks) +
                     "\nleadout=" + std::to_string(reader.GetSectorCount()) + "\n";
  // Track numbers start at 1. A data track at the start of the disc without a pregap reads
  // "t=1,a=0,start=0,pregap=0".
  for (int32_t i = 1; i <= tracks; ++i)
    text += "t=" + std::to_string(i) + ",a=" + (reader.TrackIsAudio(i) ? "1" : "0") +
            ",start=" + std::to_string(reader.TrackStartLBA(i)) +
            ",pregap=" + std::to_string(reader.TrackPregapLBA(i)) + "\n";
  return text;
}

void apply_netplay_disc_expect(DiscIdentity& id, const NetplayDiscExpect& expect) {
  // Earlier verdicts are reset first, so the function can be applied again to the same record.
  id.netplay_ok = true;
  id.netplay_message.clear();
  std::string failure;
  // The first failing rule supplies the message. The TOC test leads because the count, lead-out
  // and fingerprint compared below are only defaults without it.
  if (!id.toc_opened) {
    failure = "Disc TOC could not be opened for netplay.";
  } else if (expect.require_cue && !(id.uses_cue && !id.raw_fallback)) {
    failure = "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump.";
  } else if (expect.required_tracks >= 1 && id.track_count != expect.required_tracks) {
    failure = format_message(
        "Disc has %d track(s); netplay requires %d (use the supported multi-track .cue dump).",
        id.track_count, expect.required_tracks);
  } else if (expect.check_leadout && id.leadout_lba != expect.required_leadout_lba) {
    failure = format_message("Disc lead-out LBA %u != required %u.", id.leadout_lba,
                             expect.required_leadout_lba);
  } else if (!expect.required_disc_fp.empty() && expect.required_disc_fp != id.toc_sha256) {
    failure = "Disc TOC fingerprint does not match this build's required dump.";
  }
  if (!failure.empty()) {
    id.netplay_ok = false;
    id.netplay_message = failure.substr(0, kMessageMax);
  }
}

DiscIdentity identify_disc(const fs::path& image, const std::string& expected_serial,
                           uint32_t expected_crc, bool check_crc, bool compute_crc,
                           const NetplayDiscExpect* expect) {
  DiscIdentity id;
  id.expected_serial_given = !expected_serial.empty();
  id.crc_check_requested = check_crc;
  DiscPathResolution res = resolve_disc_path(image);
  // Must precede the identify call, which reads the boot serial, message and toc_opened it leaves
  // in the record.
  inspect_disc_toc(id, res);
  // Tests the resolved image, since resolution may have replaced the picked path.
  if (path_has_extension_ci(res.image, ".chd"))
    identify_chd(id, res, expected_serial, expected_crc, check_crc, compute_crc);
  else
    identify_data_file(id, res, expected_serial, expected_crc, check_crc, compute_crc, expect);
  return id;
}

}  // namespace CorvaneV4

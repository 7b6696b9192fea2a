// CHD images through libchdr. A CHD stores CD frames of 2448 bytes (the 2352
// sector bytes, then 96 bytes of subcode that are ignored here), packed into
// hunks of a whole number of frames; every track's frames are padded to a
// multiple of 4. The track metadata ('CHT2', or the older 'CHTR') gives each
// track's type, length and pregap; a pregap the CHD does not store becomes a
// span of zero-filled LBAs. One decoded hunk is cached, so sequential reads
// decode each hunk once. The hunk map is checked before the first read; a
// hunk that still fails to decode is the image's fault, kept as the read
// error.
#include <libchdr/chd.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "runtime/disc/image/iso_reader.h"

namespace fs = std::filesystem;

namespace PS1 {
namespace {

constexpr int kMaxTracks = 99;
// A CD addresses at most 100 minutes of frames; metadata claiming more (most
// of it as unstored pregap) describes no real disc and is refused.
constexpr uint64_t kMaxDiscFrames = 100 * 60 * 75;

int32_t chd_kind_from_type(const char* type) {
  static const char* const kTypes[] = {"MODE1",       "MODE1_RAW",   "MODE2",          "MODE2_FORM1",
                                       "MODE2_FORM2", "MODE2_FORM_MIX", "MODE2_RAW", "AUDIO"};
  for (int32_t k = 0; k < int32_t(sizeof kTypes / sizeof kTypes[0]); ++k)
    if (std::strcmp(type, kTypes[k]) == 0) return k;
  return -1;
}

struct ChdTrackMeta {
  int number = 0;
  char type[64] = {};
  int frames = 0;
  int pregap = 0;  // 0 for a 'CHTR' track
  char pgtype[64] = {};
};

enum class MetaRead { kTrack, kEnd, kBad };

// Metadata text of one tag at one index, NUL-terminated; 255 bytes at most.
chd_error read_meta_text(chd_file* h, uint32_t tag, uint32_t index, char (&text)[256]) {
  uint32_t len = 0;
  chd_error err = chd_get_metadata(h, tag, index, text, sizeof text - 1, &len, nullptr, nullptr);
  if (err == CHDERR_NONE) text[std::min<uint32_t>(len, sizeof text - 1)] = '\0';
  return err;
}

MetaRead read_track_meta(chd_file* h, uint32_t index, ChdTrackMeta& m) {
  char text[256];
  char subtype[64], pgsub[64];
  int postgap = 0;
  chd_error err = read_meta_text(h, CDROM_TRACK_METADATA2_TAG, index, text);
  if (err == CHDERR_NONE) {
    int n = std::sscanf(text,
                        "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d PREGAP:%d PGTYPE:%63s "
                        "PGSUB:%63s POSTGAP:%d",
                        &m.number, m.type, subtype, &m.frames, &m.pregap, m.pgtype, pgsub, &postgap);
    return n == 8 ? MetaRead::kTrack : MetaRead::kBad;
  }
  if (err != CHDERR_METADATA_NOT_FOUND) return MetaRead::kBad;
  err = read_meta_text(h, CDROM_TRACK_METADATA_TAG, index, text);
  if (err == CHDERR_METADATA_NOT_FOUND) return MetaRead::kEnd;
  if (err != CHDERR_NONE) return MetaRead::kBad;
  int n = std::sscanf(text, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d", &m.number, m.type,
                      subtype, &m.frames);
  m.pregap = 0;
  return n >= 4 ? MetaRead::kTrack : MetaRead::kBad;
}

// Hunk map entry types the reader accepts. libchdr follows a map entry
// without checking it: an entry that refers to a parent CHD (none is ever
// opened here), names a codec the header does not list, or points at itself
// would make it dereference null or recurse without end. So every entry is
// checked before any hunk is read: a reference to another hunk must point at
// an earlier hunk that is itself stored, not a reference.
constexpr uint8_t kV34Compressed = 1, kV34Uncompressed = 2, kV34Mini = 3, kV34Self = 4;
constexpr uint8_t kV5Codec3 = 3, kV5None = 4, kV5Self = 5;

bool read_file_at(FILE* f, uint64_t offset, std::vector<uint8_t>& out) {
  return fseeko(f, off_t(offset), SEEK_SET) == 0 && std::fread(out.data(), 1, out.size(), f) == out.size();
}

uint64_t be_bytes(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

bool chd_map_is_safe(const chd_header& h, FILE* file) {
  if (h.version >= 5) {
    if (h.compression[0] == 0) return true;  // uncompressed: offsets only
    if (!h.rawmap || h.mapentrybytes != 12) return false;
    for (uint32_t i = 0; i < h.hunkcount; ++i) {
      const uint8_t* e = h.rawmap + size_t(i) * 12;
      if (e[0] <= kV5Codec3) {
        if (h.compression[e[0]] == 0) return false;
      } else if (e[0] == kV5Self) {
        uint64_t target = be_bytes(e + 4, 6);
        if (target >= i || h.rawmap[size_t(target) * 12] > kV5None) return false;
      } else if (e[0] != kV5None) {
        return false;
      }
    }
    return true;
  }
  if (h.version < 3) return true;  // old maps hold stored hunks only
  std::vector<uint8_t> map(size_t(h.totalhunks) * 16);
  if (!read_file_at(file, h.length, map)) return false;
  auto type = [&](uint64_t hunk) { return uint8_t(map[size_t(hunk) * 16 + 15] & 0x0F); };
  for (uint32_t i = 0; i < h.totalhunks; ++i) {
    uint8_t t = type(i);
    if (t == kV34Self) {
      uint64_t target = be_bytes(&map[size_t(i) * 16], 8);
      if (target >= i || type(target) == kV34Self || type(target) > kV34Mini) return false;
    } else if (t != kV34Compressed && t != kV34Uncompressed && t != kV34Mini) {
      return false;
    }
  }
  return true;
}

}  // namespace

CHDImage::~CHDImage() {
  if (handle) chd_close(handle);
  if (file) std::fclose(file);
}

bool ISOReader::OpenCHD(const fs::path& path) {
  auto image = std::make_unique<CHDImage>();
  const std::string name = path.filename().string();
  const std::string corrupt = name + " is not a CD image this program can read: ";
  const int fd = OpenImageFile(path, nullptr);
  if (fd < 0) return false;
  image->file = ::fdopen(fd, "rb");
  if (!image->file) {
    ::close(fd);
    return Fail(name + " cannot be opened: " + std::strerror(errno));
  }
  if (const chd_error err = chd_open_file(image->file, CHD_OPEN_READ, nullptr, &image->handle); err != CHDERR_NONE) {
    image->handle = nullptr;
    return Fail(corrupt + chd_error_string(err));
  }
  const chd_header* header = chd_get_header(image->handle);
  if (!header || header->hunkbytes == 0 || header->hunkbytes % kChdFrameBytes != 0)
    return Fail(corrupt + "its hunks are not whole CD frames");
  if (!chd_map_is_safe(*header, image->file)) return Fail(corrupt + "its hunk map is damaged");
  image->hunk_bytes = header->hunkbytes;
  image->frames_per_hunk = header->hunkbytes / kChdFrameBytes;
  image->hunk_buffer.assign(header->hunkbytes, 0);
  image->cached_hunk = -1;
  const uint64_t stored_frames = uint64_t(header->totalhunks) * image->frames_per_hunk;

  std::vector<CDTrack> found;
  uint64_t lba = 0;
  uint64_t chd_frame = 0;
  for (int i = 0; i < kMaxTracks; ++i) {
    ChdTrackMeta m;
    MetaRead r = read_track_meta(image->handle, uint32_t(i), m);
    if (r == MetaRead::kEnd) break;
    if (r == MetaRead::kBad) return Fail(corrupt + "its track list is damaged");
    int32_t kind = chd_kind_from_type(m.type);
    if (m.number != i + 1 || m.frames < 1 || kind < 0)
      return Fail(corrupt + "track " + std::to_string(i + 1) + " is not a track this program reads");

    uint64_t pregap_lba = lba;
    uint64_t in_data_pregap = 0;
    if (m.pregap > 0) {
      if (m.pgtype[0] == 'V' || m.pgtype[0] == 'v') {
        in_data_pregap = uint64_t(std::min(m.pregap, m.frames));
      } else {
        image->spans.push_back(CHDSpan{uint32_t(lba), uint32_t(m.pregap), 0, kind, false});
        lba += uint64_t(m.pregap);
      }
    }
    if (lba + uint64_t(m.frames) > kMaxDiscFrames) return Fail(corrupt + "its tracks are longer than a disc");
    if (chd_frame + uint64_t(m.frames) > stored_frames)  // frames the CHD lacks
      return Fail(corrupt + "track " + std::to_string(i + 1) + " runs past the data the file holds");
    image->spans.push_back(CHDSpan{uint32_t(lba), uint32_t(m.frames), chd_frame, kind, true});
    found.push_back(CDTrack{m.number, kind == kChdAudio, uint32_t(lba + in_data_pregap),
                            uint32_t(pregap_lba)});
    lba += uint64_t(m.frames);
    chd_frame += (uint64_t(m.frames) + 3) & ~uint64_t(3);
  }
  if (found.empty()) return Fail(corrupt + "it lists no track");

  image->frame_count = uint32_t(lba);
  tracks = std::move(found);
  bin_path = path.string();
  chd = std::move(image);
  return true;
}

bool ISOReader::ReadChdFrame(uint32_t lba, uint8_t* out, int32_t* kind) {
  const std::vector<CHDSpan>& spans = chd->spans;
  auto it = std::upper_bound(spans.begin(), spans.end(), lba,
                             [](uint32_t v, const CHDSpan& s) { return v < s.first_lba; });
  if (it == spans.begin()) return false;
  const CHDSpan& span = *--it;
  if (lba - span.first_lba >= span.frame_count) return false;
  if (kind) *kind = span.kind;
  if (!span.has_data) {
    std::memset(out, 0, kRawSectorBytes);
    return true;
  }

  uint64_t frame = span.chd_frame + (lba - span.first_lba);
  uint64_t hunk = frame / chd->frames_per_hunk;
  uint64_t offset = (frame % chd->frames_per_hunk) * kChdFrameBytes;
  if (hunk > uint64_t(std::numeric_limits<int32_t>::max())) return false;
  if (offset + kRawSectorBytes > chd->hunk_buffer.size()) return false;
  if (int32_t(hunk) != chd->cached_hunk) {
    if (const chd_error err = chd_read(chd->handle, uint32_t(hunk), chd->hunk_buffer.data()); err != CHDERR_NONE) {
      chd->cached_hunk = -1;
      read_error = bin_path + ": hunk " + std::to_string(hunk) + " is damaged (" + chd_error_string(err) + ")";
      return false;
    }
    chd->cached_hunk = int32_t(hunk);
  }
  const uint8_t* src = chd->hunk_buffer.data() + offset;
  if (span.kind == kChdAudio) {
    // CHD keeps CD audio big-endian; callers get little-endian samples.
    for (uint32_t i = 0; i < kRawSectorBytes; i += 2) {
      out[i] = src[i + 1];
      out[i + 1] = src[i];
    }
  } else {
    std::memcpy(out, src, kRawSectorBytes);
  }
  return true;
}

}  // namespace PS1

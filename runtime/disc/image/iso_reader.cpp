// Opening images and reading sectors of track files. A cue sheet or a single
// file becomes a list of segments laid end to end (segment n+1 starts where n
// ends, the first at LBA 0). A track file's sector size is the one its first
// track's mode names in the cue sheet (MODE2/2352 raw sectors, MODE1/2048
// user data); a trailing partial sector is then left out and its bytes are
// counted. Without a cue sheet, or for a mode that names no size the reader
// can read, the size follows from the length: a multiple of 2352 bytes holds
// raw sectors, anything else 2048-byte user data.
// Reads are one pread per sector with no cache; the kernel's page cache makes
// sequential reads cheap.
#include "runtime/disc/image/iso_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "config/input_file.h"
#include "runtime/disc/image/cue_sheet.h"

namespace fs = std::filesystem;

namespace PS1 {
namespace {

constexpr uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// Reads exactly len bytes at offset; false on a short read or an error.
bool read_exact(int fd, uint64_t offset, uint8_t* out, size_t len) {
  while (len > 0) {
    ssize_t n = ::pread(fd, out, len, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    offset += uint64_t(n);
    len -= size_t(n);
  }
  return true;
}

}  // namespace

uint32_t raw_sector_user_offset(const uint8_t* raw) {
  if (std::memcmp(raw, kSync, sizeof kSync) == 0 && raw[15] == 1) return 16;
  return 24;
}

BinSegment::BinSegment(BinSegment&& o) noexcept
    : path(std::move(o.path)), fd(o.fd), first_lba(o.first_lba), sector_count(o.sector_count),
      raw(o.raw), stray_bytes(o.stray_bytes) {
  o.fd = -1;
}

BinSegment& BinSegment::operator=(BinSegment&& o) noexcept {
  if (this != &o) {
    if (fd >= 0) ::close(fd);
    path = std::move(o.path);
    fd = o.fd;
    first_lba = o.first_lba;
    sector_count = o.sector_count;
    raw = o.raw;
    stray_bytes = o.stray_bytes;
    o.fd = -1;
  }
  return *this;
}

BinSegment::~BinSegment() {
  if (fd >= 0) ::close(fd);
}

ISOReader::~ISOReader() { Close(); }

void ISOReader::Close() {
  chd.reset();
  segments.clear();
  tracks.clear();
  sbi_q.clear();
  volume_id.clear();
  bin_path.clear();
  read_error.clear();
  root_lba = 0;
  root_size = 0;
  is_open = false;
}

bool ISOReader::Fail(std::string why) {
  Close();
  open_error = std::move(why);
  return false;
}

bool ISOReader::Open(const fs::path& path) {
  Close();
  open_error.clear();
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (ec || st.type() == fs::file_type::not_found || st.type() == fs::file_type::unknown)
    return Fail(path.filename().string() + " does not exist");

  if (CorvaneV4::path_has_extension_ci(path, ".chd")) {
    if (!OpenCHD(path)) return false;
    return FinishOpen(path);
  }

  std::vector<fs::path> files;
  std::vector<uint32_t> sector_bytes;
  CorvaneV4::CueSheet sheet;
  bool cue = CorvaneV4::path_has_extension_ci(path, ".cue");
  if (cue) {
    sheet = CorvaneV4::parse_cue_sheet(path);
    const std::string name = path.filename().string();
    if (!sheet.opened) return Fail("the cue sheet " + name + " cannot be read");
    if (sheet.files.empty()) return Fail("the cue sheet " + name + " names no FILE");
    if (sheet.has_non_binary_file()) return Fail("the cue sheet " + name + " names a FILE that is not BINARY");
    for (const CorvaneV4::CueFileRef& f : sheet.files) files.push_back(f.path);
    sector_bytes.assign(files.size(), 0);
    // A file takes the size of its first track whose mode names one the
    // reader reads (walked backwards, so earlier tracks overwrite later ones).
    for (auto t = sheet.tracks.rbegin(); t != sheet.tracks.rend(); ++t) {
      const uint32_t n = t->sector_bytes;
      if (t->file_index < files.size() && (n == kRawSectorBytes || n == kUserSectorBytes))
        sector_bytes[size_t(t->file_index)] = n;
    }
  } else {
    files.push_back(path);
    sector_bytes.push_back(0);
  }
  if (!OpenBinFiles(files, sector_bytes)) return false;

  for (const CorvaneV4::CueTrackRef& t : sheet.tracks) {
    if (t.file_index >= segments.size()) continue;  // no FILE entry to place it in
    const BinSegment& seg = segments[size_t(t.file_index)];
    uint64_t start = uint64_t(seg.first_lba) + t.index1;
    uint64_t pregap = t.has_index0 ? uint64_t(seg.first_lba) + t.index0 : start;
    // A track that starts outside its own file describes no sector of it.
    uint64_t file_end = uint64_t(seg.first_lba) + seg.sector_count;
    if (start > file_end || pregap > file_end)
      return Fail("track " + std::to_string(t.number) + " of the cue sheet starts at sector " +
                  std::to_string((start > file_end ? start : pregap) - seg.first_lba) + ", past the end of " +
                  fs::path(seg.path).filename().string() + " (" + std::to_string(seg.sector_count) + " sectors)");
    tracks.push_back(CDTrack{t.number, t.audio, uint32_t(start), uint32_t(pregap)});
  }
  if (tracks.empty()) tracks.push_back(CDTrack{1, false, 0, 0});
  bin_path = segments.front().path;
  return FinishOpen(path);
}

int ISOReader::OpenImageFile(const fs::path& path, uint64_t* size) {
  // A FIFO named by a cue sheet cannot stall the open; a disc in a drive (a
  // block device) reads as an image.
  const CorvaneV4::InputFile file = CorvaneV4::open_input_file(path.c_str(), CorvaneV4::InputFileKind::disc_image);
  if (file.fd < 0) {
    const std::string name = path.filename().string();
    Fail(file.wrong_kind ? name + " is not a regular file"
                         : name + " cannot be opened: " + CorvaneV4::input_file_reason(file));
    return -1;
  }
  if (size) *size = file.size;
  return file.fd;
}

bool ISOReader::OpenBinFiles(const std::vector<fs::path>& files, const std::vector<uint32_t>& sector_bytes) {
  uint64_t next_lba = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    BinSegment seg;
    seg.path = files[i].string();
    const std::string name = files[i].filename().string();
    uint64_t size = 0;
    seg.fd = OpenImageFile(files[i], &size);
    if (seg.fd < 0) return false;
    if (size < 1) return Fail(name + " is empty (0 bytes)");
    const uint32_t named = sector_bytes[i];
    seg.raw = named ? named == kRawSectorBytes : size % kRawSectorBytes == 0;
    const uint32_t bytes = seg.raw ? kRawSectorBytes : kUserSectorBytes;
    uint64_t count = size / bytes;
    if (named) seg.stray_bytes = uint32_t(size % bytes);
    // LBAs are 32-bit: an image whose sectors do not all have one is refused.
    if (next_lba + count > UINT32_MAX) return Fail(name + " holds more sectors than a disc can address");
    seg.first_lba = uint32_t(next_lba);
    seg.sector_count = uint32_t(count);
    next_lba += count;
    segments.push_back(std::move(seg));
  }
  return !segments.empty();
}

bool ISOReader::FinishOpen(const fs::path& path) {
  is_open = true;
  if (!ParseVolumeDescriptor()) {
    volume_id.clear();
    root_lba = 0;
    root_size = 0;
  }
  if (!LoadSBICompanion(path)) {
    fs::path sbi = path;
    return Fail(sbi.replace_extension(".sbi").filename().string() + " beside the image is not a valid SBI file");
  }
  return true;
}

std::vector<const BinSegment*> ISOReader::SegmentsWithStrayBytes() const {
  std::vector<const BinSegment*> out;
  for (const BinSegment& seg : segments)
    if (seg.stray_bytes) out.push_back(&seg);
  return out;
}

std::vector<std::string> ISOReader::TrackFilePaths() const {
  std::vector<std::string> out;
  for (const BinSegment& seg : segments) out.push_back(seg.path);
  return out;
}

const BinSegment* ISOReader::SegmentForLBA(uint32_t lba) const {
  auto it = std::upper_bound(segments.begin(), segments.end(), lba,
                             [](uint32_t v, const BinSegment& s) { return v < s.first_lba; });
  if (it == segments.begin()) return nullptr;
  --it;
  if (lba - it->first_lba >= it->sector_count) return nullptr;
  return &*it;
}

bool ISOReader::ReadSector(uint32_t lba, uint8_t* out) {
  read_error.clear();
  if (!is_open || !out) return false;
  if (chd) {
    uint8_t frame[kRawSectorBytes];
    int32_t kind = 0;
    if (!ReadChdFrame(lba, frame, &kind)) return false;
    uint32_t offset = (kind == kChdMode1 || kind == kChdMode1Raw) ? 16 : 24;
    std::memcpy(out, frame + offset, kUserSectorBytes);
    return true;
  }
  const BinSegment* seg = SegmentForLBA(lba);
  if (!seg) return false;
  uint64_t index = lba - seg->first_lba;
  if (!seg->raw) return read_exact(seg->fd, index * kUserSectorBytes, out, kUserSectorBytes);
  uint8_t raw[kRawSectorBytes];
  if (!read_exact(seg->fd, index * kRawSectorBytes, raw, kRawSectorBytes)) return false;
  std::memcpy(out, raw + raw_sector_user_offset(raw), kUserSectorBytes);
  return true;
}

bool ISOReader::ReadRawSector(uint32_t lba, uint8_t* out) {
  read_error.clear();
  if (!is_open || !out) return false;
  if (chd) return ReadChdFrame(lba, out, nullptr);
  const BinSegment* seg = SegmentForLBA(lba);
  if (!seg || !seg->raw) return false;  // 2048-byte images have no raw sectors
  return read_exact(seg->fd, uint64_t(lba - seg->first_lba) * kRawSectorBytes, out,
                    kRawSectorBytes);
}

uint32_t ISOReader::ReadRawSectors(uint32_t lba, uint32_t count, uint8_t* out) {
  if (!is_open || !out) return 0;
  const BinSegment* seg = chd ? nullptr : SegmentForLBA(lba);
  if (seg && seg->raw) {
    const uint32_t n = std::min(count, seg->first_lba + seg->sector_count - lba);
    if (read_exact(seg->fd, uint64_t(lba - seg->first_lba) * kRawSectorBytes, out, size_t(n) * kRawSectorBytes))
      return n;
  }
  // A CHD, another file's sectors, or a file that ends early: one at a time.
  uint32_t done = 0;
  while (done < count && ReadRawSector(lba + done, out + size_t(done) * kRawSectorBytes)) ++done;
  return done;
}

uint32_t ISOReader::GetSectorCount() const {
  if (!is_open) return 0;
  if (chd) return chd->frame_count;
  if (segments.empty()) return 0;
  return segments.back().first_lba + segments.back().sector_count;
}

const CDTrack* ISOReader::FindTrack(int32_t number) const {
  for (const CDTrack& t : tracks)
    if (t.number == number) return &t;
  return nullptr;
}

uint32_t ISOReader::TrackStartLBA(int32_t number) const {
  const CDTrack* t = FindTrack(number);
  return t ? t->start_lba : 0;
}

uint32_t ISOReader::TrackPregapLBA(int32_t number) const {
  const CDTrack* t = FindTrack(number);
  return t ? t->pregap_lba : 0;
}

bool ISOReader::TrackIsAudio(int32_t number) const {
  const CDTrack* t = FindTrack(number);
  return t && t->audio;
}

}  // namespace PS1

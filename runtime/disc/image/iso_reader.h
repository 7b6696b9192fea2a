// PS1::ISOReader: a disc image on the host file system seen as numbered CD
// sectors. LBAs count from 0 at the start of the first track's data; every LBA
// has a 2352-byte raw form and a 2048-byte user-data form. Three kinds of image
// open: a cue sheet with one or more BINARY track files, a CHD image (through
// libchdr) and a single file of any other extension (.bin, .img, .iso, .car).
// The reader keeps the track table for the drive's TOC and subchannel Q, the
// SBI replacement table, and answers ISO9660 file questions.
//
// One thread at a time: reads move file positions and replace the hunk cache.
// Every failure is a false/0/empty result; nothing is printed here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct _chd_file;  // libchdr's handle

namespace PS1 {

constexpr uint32_t kRawSectorBytes = 2352;
constexpr uint32_t kUserSectorBytes = 2048;
constexpr uint32_t kChdFrameBytes = 2448;  // a CHD frame: 2352 sector bytes + 96 subcode

struct CDTrack {
  int32_t number = 0;
  bool audio = false;
  uint32_t start_lba = 0;   // INDEX 01
  uint32_t pregap_lba = 0;  // where the pregap begins; start_lba when there is none
};

// One track file of a cue sheet or single-file image. Owns its descriptor.
struct BinSegment {
  std::string path;
  int fd = -1;
  uint32_t first_lba = 0;
  uint32_t sector_count = 0;  // whole sectors; a trailing partial sector is not addressable
  bool raw = false;           // 2352-byte sectors; otherwise 2048-byte user data
  uint32_t stray_bytes = 0;   // bytes after the last whole sector of a size the cue sheet named

  BinSegment() = default;
  BinSegment(const BinSegment&) = delete;
  BinSegment& operator=(const BinSegment&) = delete;
  BinSegment(BinSegment&& other) noexcept;
  BinSegment& operator=(BinSegment&& other) noexcept;
  ~BinSegment();
};

// Track kinds of CHD track metadata (the TYPE word).
enum CHDTrackKind : int32_t {
  kChdMode1 = 0,
  kChdMode1Raw = 1,
  kChdMode2 = 2,
  kChdMode2Form1 = 3,
  kChdMode2Form2 = 4,
  kChdMode2FormMix = 5,
  kChdMode2Raw = 6,
  kChdAudio = 7,
};

struct CHDSpan {
  uint32_t first_lba = 0;
  uint32_t frame_count = 0;
  uint64_t chd_frame = 0;  // the span's first frame in the CHD's frame sequence
  int32_t kind = 0;
  bool has_data = false;   // false for a pregap the CHD does not store (reads as zeros)
};

// An open CHD with a one-hunk cache. Owns the libchdr handle.
struct CHDImage {
  _chd_file* handle = nullptr;
  FILE* file = nullptr;  // the image libchdr reads; closed after the handle
  uint32_t hunk_bytes = 0;
  uint32_t frames_per_hunk = 0;
  int32_t cached_hunk = -1;
  uint32_t frame_count = 0;
  std::vector<uint8_t> hunk_buffer;
  std::vector<CHDSpan> spans;

  CHDImage() = default;
  CHDImage(const CHDImage&) = delete;
  CHDImage& operator=(const CHDImage&) = delete;
  ~CHDImage();
};

struct ISOFileEntry {
  std::string name;  // as recorded, cut before the first ';'
  uint32_t lba = 0;
  uint32_t size = 0;
  bool is_directory = false;
};

struct ISODirectoryExtent {
  uint32_t lba = 0;
  uint32_t size = 0;
};

class ISOReader {
 public:
  ISOReader() = default;
  ISOReader(const ISOReader&) = delete;
  ISOReader& operator=(const ISOReader&) = delete;
  ~ISOReader();

  bool Open(const std::filesystem::path& path);
  void Close();
  bool IsOpen() const { return is_open; }
  // Why the last Open failed, for the player: names the file and what is
  // wrong with it; empty after a successful one.
  const std::string& OpenError() const { return open_error; }

  bool ReadSector(uint32_t lba, uint8_t* out);     // 2048 user-data bytes
  bool ReadRawSector(uint32_t lba, uint8_t* out);  // 2352 bytes
  // Why the last sector read failed when the image itself is at fault (a
  // CHD hunk that does not decode), naming the image; empty after a read
  // that succeeded or asked for a sector the disc does not have.
  const std::string& ReadError() const { return read_error; }
  // Up to count raw sectors from lba on into out (count * 2352 bytes), the
  // bytes ReadRawSector delivers, read at once where they lie in one file;
  // the number of leading sectors delivered (0 when lba has no raw sector).
  uint32_t ReadRawSectors(uint32_t lba, uint32_t count, uint8_t* out);

  // Subchannel Q of an LBA: 12 bytes. *from_toc is true when built from the
  // track table, false when it comes from the SBI table.
  bool ReadSubChannelQ(uint32_t lba, uint8_t* q, bool* from_toc);
  // Loads the .sbi file beside the image, if there is one; false rejects it.
  bool LoadSBICompanion(const std::filesystem::path& image_path);
  size_t SubQReplacementCount() const { return sbi_q.size(); }

  // ISO9660.
  bool ParseVolumeDescriptor();
  bool FindFile(const std::string& path, ISOFileEntry& out);
  std::vector<ISOFileEntry> ListFiles(const std::string& directory);
  std::vector<ISOFileEntry> ListFilesByLBA(uint32_t lba, uint32_t size);
  std::vector<ISOFileEntry> ListFilesRecursive();
  size_t ReadFile(const std::string& path, uint8_t* out, size_t max_bytes);
  uint32_t GetFileSize(const std::string& path);
  // rec must hold at least rec[0] readable bytes (its own record length).
  static bool ParseDirectoryRecord(const uint8_t* rec, ISOFileEntry& out);
  static uint32_t Read733(const uint8_t* field);

  uint32_t GetSectorCount() const;
  size_t TrackCount() const { return tracks.size(); }
  uint32_t TrackStartLBA(int32_t number) const;
  uint32_t TrackPregapLBA(int32_t number) const;
  bool TrackIsAudio(int32_t number) const;
  std::string GetVolumeID() const { return volume_id; }
  std::string GetBinPath() const { return bin_path; }
  ISODirectoryExtent GetRootDirectory() const { return {root_lba, root_size}; }
  const BinSegment* SegmentForLBA(uint32_t lba) const;
  // The track files whose cue sheet named their sector size and which end
  // in a partial sector, in disc order.
  std::vector<const BinSegment*> SegmentsWithStrayBytes() const;
  // The track files sectors are read from, in disc order (none for a CHD).
  std::vector<std::string> TrackFilePaths() const;

 private:
  // sector_bytes[i]: the size the cue sheet's track mode names for files[i]
  // (2352 or 2048), 0 to take it from the file's length.
  bool OpenBinFiles(const std::vector<std::filesystem::path>& files, const std::vector<uint32_t>& sector_bytes);
  bool OpenCHD(const std::filesystem::path& path);
  // An image or track file opened for reading (a block device too), or -1
  // after Fail; *size (when given) its bytes.
  int OpenImageFile(const std::filesystem::path& path, uint64_t* size);
  bool FinishOpen(const std::filesystem::path& path);
  bool ReadChdFrame(uint32_t lba, uint8_t* out, int32_t* kind);
  const CDTrack* FindTrack(int32_t number) const;
  bool Fail(std::string why);  // keeps why as the open error; false

  bool is_open = false;
  std::string open_error;
  std::string read_error;
  std::string volume_id;
  std::string bin_path;
  uint32_t root_lba = 0;
  uint32_t root_size = 0;
  std::vector<CDTrack> tracks;
  std::vector<BinSegment> segments;
  std::unique_ptr<CHDImage> chd;
  std::unordered_map<uint32_t, std::array<uint8_t, 12>> sbi_q;
};

// The user-data offset of a raw 2352-byte sector as its header declares it:
// 16 for a Mode 1 sector (sync pattern and mode byte 1), otherwise 24 (the
// Mode 2 Form 1 position, also used for sectors without a header).
uint32_t raw_sector_user_offset(const uint8_t* raw);

}  // namespace PS1

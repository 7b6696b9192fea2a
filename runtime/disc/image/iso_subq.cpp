// Subchannel Q. Images carry no subchannel data, so the Q of a sector is built
// from the track table; an SBI file beside the image replaces it for the
// sectors a pressed disc carries different Q data on. SBI layout: the magic
// "SBI\0", then 14-byte rows until the end of the file: BCD minutes, seconds,
// frames of the absolute time, a row type (only 1, a full 10-byte Q, is
// accepted) and the 10 Q bytes. Absolute time 00:02:00 is LBA 0.
//
// Built Q: control/ADR, track (BCD), index 1, relative M:S:F, absolute M:S:F of
// LBA+150, a zero byte, and a check value stored low byte first.
#include <cstdio>
#include <cstring>
#include <memory>

#include "config/input_file.h"
#include "runtime/disc/image/iso_reader.h"

namespace fs = std::filesystem;

namespace PS1 {
namespace {

constexpr uint32_t kFramesPerMinute = 4500;
constexpr uint32_t kFramesPerSecond = 75;
constexpr uint32_t kLeadInFrames = 150;
constexpr size_t kSbiRowBytes = 14;

// CRC-16 with polynomial 0x1021, initial value 0, not reflected.
uint16_t crc16_1021(const uint8_t* data, size_t len) {
  uint16_t crc = 0;
  for (size_t i = 0; i < len; ++i) {
    crc ^= uint16_t(data[i]) << 8;
    for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
  }
  return crc;
}

uint8_t bcd(uint32_t v) { return uint8_t((v / 10) * 16 + v % 10); }

void put_msf(uint8_t* out, uint32_t frames) {
  out[0] = bcd(frames / kFramesPerMinute);
  out[1] = bcd((frames / kFramesPerSecond) % 60);
  out[2] = bcd(frames % kFramesPerSecond);
}

bool bcd_valid(uint8_t v) { return (v & 0x0F) <= 9 && v <= 0x9F; }
uint32_t from_bcd(uint8_t v) { return uint32_t(v >> 4) * 10 + (v & 0x0F); }

}  // namespace

bool ISOReader::LoadSBICompanion(const fs::path& image_path) {
  fs::path companion = image_path;
  companion.replace_extension(".sbi");
  CorvaneV4::InputFile file;
  const std::unique_ptr<FILE, int (*)(FILE*)> in(CorvaneV4::open_input_stream(companion.c_str(), &file), std::fclose);
  if (!in) return file.status == CorvaneV4::InputFileStatus::missing;
  char magic[4];
  if (std::fread(magic, 1, 4, in.get()) != 4 || std::memcmp(magic, "SBI\0", 4) != 0) return false;

  for (;;) {
    uint8_t row[kSbiRowBytes];
    const size_t got = std::fread(row, 1, kSbiRowBytes, in.get());
    if (got == 0) {
      if (std::ferror(in.get())) return false;  // a read error, not the end of the file
      return !sbi_q.empty();                    // a file with the magic only is rejected
    }
    if (got < kSbiRowBytes) return false;  // truncated row
    if (row[3] != 1) return false;
    if (!bcd_valid(row[0]) || !bcd_valid(row[1]) || !bcd_valid(row[2])) return false;
    int64_t lba = int64_t(from_bcd(row[0])) * kFramesPerMinute +
                  int64_t(from_bcd(row[1])) * kFramesPerSecond + from_bcd(row[2]) -
                  int64_t(kLeadInFrames);
    if (lba < 0) return false;
    std::array<uint8_t, 12> q;
    std::memcpy(q.data(), row + 4, 10);
    uint16_t check = crc16_1021(q.data(), 10);
    q[10] = uint8_t(check);
    q[11] = uint8_t(check >> 8);
    if (!sbi_q.emplace(uint32_t(lba), q).second) return false;  // same time twice
  }
}

bool ISOReader::ReadSubChannelQ(uint32_t lba, uint8_t* q, bool* from_toc) {
  if (!q || !from_toc || !is_open) return false;
  auto hit = sbi_q.find(lba);
  if (hit != sbi_q.end()) {
    std::memcpy(q, hit->second.data(), 12);
    *from_toc = false;
    return true;
  }

  int32_t number = 1;
  for (const CDTrack& t : tracks) {
    if (t.start_lba > lba) break;
    number = t.number;
  }
  const CDTrack* track = FindTrack(number);
  uint32_t relative = !track ? lba : (track->start_lba > lba ? 0 : lba - track->start_lba);

  q[0] = (track && track->audio) ? 0x01 : 0x41;
  q[1] = bcd(uint32_t(number));
  q[2] = 0x01;
  put_msf(q + 3, relative);
  put_msf(q + 6, lba + kLeadInFrames);
  q[9] = 0;
  uint16_t check = uint16_t(~crc16_1021(q, 10));
  q[10] = uint8_t(check);
  q[11] = uint8_t(check >> 8);
  *from_toc = true;
  return true;
}

}  // namespace PS1

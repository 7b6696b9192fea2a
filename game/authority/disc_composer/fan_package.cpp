// The fan content package's movie bundle decoder and its game formats.
#include "game/authority/disc_composer/fan_package.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "game/authority/disc_composer/disc_bytes.h"
#include "game/authority/disc_composer/indexed_files.h"

namespace OrvandaleValeth {
namespace {



// Decodes the movie bundle and the two game formats that the package compositor builds on. The
// bundle decoder walks one cursor through header, raw sectors, subtitle files and executable, and
// checks each length against the bytes left before copying. The LZSS and packet functions share no
// state with it or with each other. Splitting and then building an archive keeps the packets but
// lays them out afresh.
bool in_range(uint32_t value, uint32_t low, uint32_t high) { return value >= low && value <= high; }

// Caps the output at 64 MiB, since the size comes from the stream and is allocated before any data
// is decoded.
constexpr uint32_t kLzssMaxSize = 67108864;

}  // namespace

bool decode_fmv_bundle(const std::vector<uint8_t>& bundle, FanFmvBundle& out, std::string* error) {
  out = FanFmvBundle{};
  if (bundle.size() < 8 || std::memcmp(bundle.data(), "ODFMV112", 8) != 0)
    return disc_fail(error, "Keystone Folio FMV bundle has an invalid signature");
  // Read before the full header check, so a bundle of 16 to 27 bytes sets the variant and then
  // fails. Its value is not checked here.
  if (bundle.size() >= 16) out.layout_variant = disc_le32(bundle.data() + 12);
  if (bundle.size() < kFanFmvHeaderSize) return disc_fail(error, "Keystone Folio FMV bundle header is invalid");
  const uint32_t version = disc_le32(bundle.data() + 8);
  const uint32_t raw_count = disc_le32(bundle.data() + 16);
  const uint32_t subtitle_count = disc_le32(bundle.data() + 20);
  const uint32_t executable_length = disc_le32(bundle.data() + 24);
  if (version != 1 || !in_range(raw_count, 1, kFanFmvMaxRawSectors) ||
      !in_range(subtitle_count, 1, kFanFmvMaxSubtitleFiles) || !in_range(executable_length, 1, kFanFmvMaxExecutable))
    return disc_fail(error, "Keystone Folio FMV bundle header is invalid");

  size_t cursor = kFanFmvHeaderSize;
  out.raw_sectors.reserve(raw_count);
  std::unordered_set<uint32_t> addresses;
  addresses.reserve(raw_count);
  for (uint32_t r = 0; r < raw_count; ++r) {
    FanFmvRawSector& record = out.raw_sectors.emplace_back();
    // The address read moves the cursor by 4, which leaves 2384 bytes of the record. The cursor
    // never passes the end, so the subtraction cannot wrap. A repeated address fails the whole
    // bundle.
    if (!read_u32_le(cursor, bundle, record.sector_address) || bundle.size() - cursor < kFanFmvRawRecordSize - 4 ||
        !addresses.insert(record.sector_address).second)
      return disc_fail(error, "Keystone Folio FMV raw-sector list is invalid");
    std::memcpy(record.stock_sha256.data(), bundle.data() + cursor, 32);
    std::memcpy(record.raw_sector.data(), bundle.data() + cursor + 32, 2352);
    cursor += kFanFmvRawRecordSize - 4;
  }

  out.subtitle_files.reserve(subtitle_count);
  std::unordered_set<uint32_t> indices;
  for (uint32_t s = 0; s < subtitle_count; ++s) {
    uint32_t index = 0, length = 0;
    if (!read_u32_le(cursor, bundle, index) || !read_u32_le(cursor, bundle, length) ||
        !in_range(length, 1, kFanFmvMaxSubtitleLength) || bundle.size() - cursor < length ||
        !indices.insert(index).second)
      return disc_fail(error, "Keystone Folio FMV subtitle list is invalid");
    out.subtitle_files.push_back({index, std::vector<uint8_t>(bundle.begin() + long(cursor),
                                                              bundle.begin() + long(cursor + length))});
    cursor += length;
  }

  // The executable must fill the rest exactly, with no bytes after it. With one raw sector and one
  // 100-byte subtitle file it starts at 28 + 2388 + 8 + 100 = 2524.
  if (bundle.size() - cursor != executable_length) return disc_fail(error, "Keystone Folio FMV bundle length is invalid");
  out.executable_image.assign(bundle.begin() + long(cursor), bundle.end());
  return true;
}

bool lzss_expand(const std::vector<uint8_t>& stream, std::vector<uint8_t>& out) {
  if (stream.size() < 4) return false;
  const uint32_t size = disc_le32(stream.data());
  if (!in_range(size, 1, kLzssMaxSize)) return false;
  out.assign(size, 0);
  // The ring starts as zeros, so a reference reaching back before the first output byte yields
  // zeros.
  uint8_t ring[4096] = {};
  uint32_t write = 0xFEE;
  const uint8_t* in = stream.data();
  const size_t end = stream.size();
  size_t pos = 4;
  uint8_t* dst = out.data();
  size_t produced = 0;
  while (produced < size && pos < end) {
    const unsigned flags = in[pos++];
    for (int bit = 0; bit < 8 && produced < size && pos < end; ++bit) {
      if (!(flags >> bit & 1)) {
        const uint8_t c = in[pos++];
        dst[produced++] = c;
        ring[write] = c;
        write = (write + 1) & 0xFFF;
        continue;
      }
      if (end - pos < 2) return false;
      // The 12-bit distance counts back from the write position, and the top four bits plus 3 give
      // a length of 3 to 18. Bytes 0x01 0x20 mean distance 1, length 5. The length is cut to the
      // room left in the output.
      const uint32_t distance = in[pos] | (in[pos + 1] & 0x0Fu) << 8;
      const uint32_t length = std::min<size_t>((in[pos + 1] >> 4) + 3u, size - produced);
      pos += 2;
      for (uint32_t i = 0; i < length; ++i) {
        // Each byte enters the ring before the next is read, so a reference may overlap its own
        // output: distance 1 repeats the last byte. Distance 0 reads the byte written 4096 steps
        // earlier.
        const uint8_t c = ring[(write - distance) & 0xFFF];
        dst[produced++] = c;
        ring[write] = c;
        write = (write + 1) & 0xFFF;
      }
    }
  }
  return true;
}

// Offsets may not fall or pass the end, and equal neighbours give an empty packet. Count 2 with
// offsets 16, 20 and 30 in a 30-byte archive gives packets of 4 and 10 bytes. On false the packet
// list is empty.
bool split_packet_archive(const std::vector<uint8_t>& archive, std::vector<std::vector<uint8_t>>& packets) {
  packets.clear();
  if (archive.size() < 8) return false;
  const uint32_t count = disc_le32(archive.data());
  if (!in_range(count, 1, 4096) || archive.size() < 4 * (size_t(count) + 2)) return false;
  uint32_t previous = disc_le32(archive.data() + 4);
  if (previous < 4 * (count + 2)) return false;
  packets.reserve(count);
  for (uint32_t k = 1; k <= count; ++k) {
    const uint32_t next = disc_le32(archive.data() + 4 + 4 * size_t(k));
    if (next < previous || next > archive.size()) {
      packets.clear();
      return false;
    }
    packets.emplace_back(archive.begin() + previous, archive.begin() + next);
    previous = next;
  }
  if (previous != archive.size()) {
    packets.clear();
    return false;
  }
  return true;
}

// Refuses zero packets, more than 4096, or a total over 32 bits, and then leaves the archive as it
// was. The first packet follows the offset list directly, so a gap there in a split archive is not
// kept.
bool build_packet_archive(const std::vector<std::vector<uint8_t>>& packets, std::vector<uint8_t>& archive) {
  if (packets.empty() || packets.size() > 4096) return false;
  uint64_t total = 8 + 4 * uint64_t(packets.size());
  for (const std::vector<uint8_t>& packet : packets) total += packet.size();
  if (total > 0xFFFFFFFFu) return false;
  archive.clear();
  archive.reserve(size_t(total));
  auto put = [&archive](uint32_t v) {
    for (int i = 0; i < 4; ++i) archive.push_back(uint8_t(v >> (8 * i)));
  };
  put(uint32_t(packets.size()));
  uint32_t offset = uint32_t(8 + 4 * packets.size());
  put(offset);
  // Each pass writes the end of one packet, which is also the start of the next; the last one is
  // the total size.
  for (const std::vector<uint8_t>& packet : packets) put(offset += uint32_t(packet.size()));
  for (const std::vector<uint8_t>& packet : packets) archive.insert(archive.end(), packet.begin(), packet.end());
  return true;
}

}  // namespace OrvandaleValeth

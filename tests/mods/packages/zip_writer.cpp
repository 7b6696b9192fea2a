// The tests' ZIP writer (see zip_writer.h).
#include "zip_writer.h"

#include <zlib.h>

#include <stdexcept>

namespace zip_test {

namespace {

// Writes an archive front to back into one byte vector, in little-endian order: local headers with
// their data, then the central directory, then the end record. zip_build notes where each record
// starts as it goes, and put16 and put32 later overwrite fields at those positions without
// adjusting anything else. DeflateBits stands apart and packs hand-made deflate blocks bit by bit.
void add16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void add32(std::vector<uint8_t>& b, uint32_t v) {
  add16(b, v & 0xFFFF);
  add16(b, v >> 16);
}
void add(std::vector<uint8_t>& b, const std::string& text) { b.insert(b.end(), text.begin(), text.end()); }

}  // namespace

// Overwrites in place, low byte first: 4097 becomes 01 10. at() throws on a position outside the
// archive, so a wrong offset cannot write past the end.
void Zip::put16(size_t at, uint16_t value) {
  bytes.at(at) = static_cast<uint8_t>(value);
  bytes.at(at + 1) = static_cast<uint8_t>(value >> 8);
}

void Zip::put32(size_t at, uint32_t value) {
  put16(at, static_cast<uint16_t>(value));
  put16(at + 2, static_cast<uint16_t>(value >> 16));
}

uint32_t Zip::get32(size_t at) const {
  // The top byte is cast before its shift, because as an int a byte of 0x80 or more would run into
  // the sign bit.
  return bytes.at(at) | bytes.at(at + 1) << 8 | bytes.at(at + 2) << 16 | static_cast<uint32_t>(bytes.at(at + 3)) << 24;
}

std::string zip_deflate(const std::string& data) {
  z_stream z{};
  // Negative window bits give raw deflate, without zlib's header and checksum, which is the form
  // ZIP entries hold.
  if (deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflate");
  // deflateBound leaves room for the whole result, so one call with Z_FINISH has to reach the end
  // of the stream.
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

Zip zip_build(const std::vector<ZipFile>& files, const std::string& comment) {
  Zip zip;
  std::vector<std::string> stored;
  std::vector<uint32_t> crcs;
  for (const ZipFile& f : files) {
    const std::string payload = f.deflate ? f.compressed.value_or(zip_deflate(f.data)) : f.data;
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(f.data.data()), static_cast<uInt>(f.data.size())));
    zip.local.push_back(zip.bytes.size());
    auto& b = zip.bytes;
    add32(b, 0x04034B50);
    add16(b, 20);
    add16(b, f.descriptor ? 8 : 0);
    add16(b, f.deflate ? 8 : 0);
    add32(b, 0);  // time and date
    add32(b, f.descriptor ? 0 : crc);
    add32(b, f.descriptor ? 0 : static_cast<uint32_t>(payload.size()));
    add32(b, f.descriptor ? 0 : static_cast<uint32_t>(f.data.size()));
    add16(b, static_cast<uint32_t>(f.name.size()));
    add16(b, static_cast<uint32_t>(f.extra.size()));
    add(b, f.name);
    add(b, f.extra);
    add(b, payload);
    if (f.descriptor) {
      add32(b, 0x08074B50);
      add32(b, crc);
      add32(b, static_cast<uint32_t>(payload.size()));
      add32(b, static_cast<uint32_t>(f.data.size()));
    }
    // Kept for the second pass, so that the central records carry the same sizes and CRCs, also
    // where a descriptor left zeros in the local header.
    stored.push_back(payload);
    crcs.push_back(crc);
  }
  const size_t directory = zip.bytes.size();
  for (size_t i = 0; i < files.size(); ++i) {
    const ZipFile& f = files[i];
    zip.central.push_back(zip.bytes.size());
    auto& b = zip.bytes;
    add32(b, 0x02014B50);
    add16(b, 0x031E);  // made by Unix, version 3.0
    add16(b, 20);
    add16(b, f.descriptor ? 8 : 0);
    add16(b, f.deflate ? 8 : 0);
    add32(b, 0);
    add32(b, crcs[i]);
    add32(b, static_cast<uint32_t>(stored[i].size()));
    add32(b, static_cast<uint32_t>(f.data.size()));
    add16(b, static_cast<uint32_t>(f.name.size()));
    add16(b, static_cast<uint32_t>(f.extra.size()));
    add16(b, static_cast<uint32_t>(f.comment.size()));
    add16(b, 0);       // disk
    add16(b, 0);       // internal attributes
    add32(b, 0644u << 16);  // external attributes: a regular file
    add32(b, static_cast<uint32_t>(zip.local[i]));
    add(b, f.name);
    add(b, f.extra);
    add(b, f.comment);
  }
  zip.end = zip.bytes.size();
  auto& b = zip.bytes;
  add32(b, 0x06054B50);
  add16(b, 0);
  add16(b, 0);
  add16(b, static_cast<uint32_t>(files.size()));
  add16(b, static_cast<uint32_t>(files.size()));
  // The directory's size, then its offset. One stored entry a.txt of 40 bytes takes 30 + 5 + 40 =
  // 75 bytes and its central record 46 + 5 = 51, so the offset is 75 and the end record starts at
  // 126.
  add32(b, static_cast<uint32_t>(zip.end - directory));
  add32(b, static_cast<uint32_t>(directory));
  add16(b, static_cast<uint32_t>(comment.size()));
  add(b, comment);
  return zip;
}

void DeflateBits::put(uint32_t value, int count) {
  for (int i = 0; i < count; ++i) {
    // A new byte starts only when the last one is full. Putting 1 in one bit and then 2 in two
    // bits gives binary 101 in the first byte.
    if (used == 0) bytes.push_back('\0');
    if (value >> i & 1) bytes.back() = static_cast<char>(bytes.back() | 1 << used);
    used = (used + 1) % 8;
  }
}

void DeflateBits::put_code(uint32_t code, int length) {
  // Sends the highest bit first: code 2 of length 2 goes out as 1, then 0.
  for (int i = length - 1; i >= 0; --i) put(code >> i & 1, 1);
}

}  // namespace zip_test

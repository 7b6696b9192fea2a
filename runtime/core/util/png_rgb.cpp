// The PNG encoder (see png_rgb.h). Chunk lengths and CRCs are big-endian;
// the IDAT length is known before its data (the stored blocks add five
// bytes each), so its CRC and the Adler-32 are taken as the bytes go out.
#include "runtime/core/util/png_rgb.h"

#include "runtime/core/util/checksum.h"

namespace {

constexpr uint32_t kBlock = 65535;

struct Out {
  FILE* f;
  uint32_t crc = 0;
  bool ok = true;
  void bytes(const void* p, size_t n) {
    if (ok && fwrite(p, 1, n, f) != n) ok = false;
    crc = crc32_update(crc, p, n);
  }
  void be32(uint32_t v) {
    const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    bytes(b, 4);
  }
  // A chunk's length and type; its CRC runs from the type on.
  void begin_chunk(uint32_t length, const char type[4]) {
    be32(length);
    crc = 0xFFFFFFFFu;
    bytes(type, 4);
  }
  void end_chunk() { be32(~crc); }
};

// The raw image split into stored blocks, with its Adler-32 (sums reduced
// modulo 65,521 at least every 5,552 bytes).
struct Stored {
  Out& out;
  uint64_t remaining;
  uint32_t left = 0;  // bytes left in the current block
  uint32_t a = 1, b = 0, since_reduce = 0;
  void raw(const uint8_t* p, size_t n) {
    while (n) {
      if (!left) {
        left = remaining < kBlock ? uint32_t(remaining) : kBlock;
        const uint8_t header[5] = {uint8_t(remaining == left), uint8_t(left), uint8_t(left >> 8), uint8_t(~left),
                                   uint8_t(~left >> 8)};
        out.bytes(header, 5);
      }
      const uint32_t take = n < left ? uint32_t(n) : left;
      out.bytes(p, take);
      for (uint32_t i = 0; i < take; ++i) {
        a += p[i];
        b += a;
        if (++since_reduce == 5552) {
          a %= 65521;
          b %= 65521;
          since_reduce = 0;
        }
      }
      p += take;
      n -= take;
      left -= take;
      remaining -= take;
    }
  }
  uint32_t adler() const { return (b % 65521) << 16 | (a % 65521); }
};

}  // namespace

int psx_png_write_rgb(FILE* file, const uint8_t* rgb, uint32_t width, uint32_t height) {
  if (!file || !rgb || !width || !height) return 0;
  Out out{file};
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  out.bytes(kSignature, 8);

  out.begin_chunk(13, "IHDR");
  out.be32(width);
  out.be32(height);
  static const uint8_t kFormat[5] = {8, 2, 0, 0, 0};  // 8-bit truecolour, deflate, no filter, no interlace
  out.bytes(kFormat, 5);
  out.end_chunk();

  const uint64_t row = uint64_t(width) * 3, raw = (row + 1) * height;
  const uint64_t blocks = (raw + kBlock - 1) / kBlock;
  out.begin_chunk(uint32_t(2 + 5 * blocks + raw + 4), "IDAT");
  static const uint8_t kZlib[2] = {0x78, 0x01};
  out.bytes(kZlib, 2);
  Stored stored{out, raw};
  static const uint8_t kFilter = 0;
  for (uint32_t y = 0; y < height; ++y) {
    stored.raw(&kFilter, 1);
    stored.raw(rgb + row * y, size_t(row));
  }
  out.be32(stored.adler());
  out.end_chunk();

  out.begin_chunk(0, "IEND");
  out.end_chunk();
  return out.ok ? 1 : 0;
}

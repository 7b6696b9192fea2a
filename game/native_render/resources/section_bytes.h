// Little-endian fields of the native layer's savestate sections: a writer
// that fills a caller's buffer and a reader that never reads past the end of
// its section (every length is compared with what is left, never added to a
// position first). C++ only, internal to the resources group.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace od_render_sections {

inline void put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline uint32_t get16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t get32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
inline uint64_t get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// Appends fields at a position that the caller has sized the buffer for.
class Writer {
 public:
  explicit Writer(uint8_t* at) : start_(at), p_(at) {}
  void u8(uint32_t v) { *p_++ = uint8_t(v); }
  void u16(uint32_t v) {
    put16(p_, v);
    p_ += 2;
  }
  void u32(uint32_t v) {
    put32(p_, v);
    p_ += 4;
  }
  void u64(uint64_t v) {
    put64(p_, v);
    p_ += 8;
  }
  void bytes(const void* b, size_t n) {
    if (n) std::memcpy(p_, b, n);
    p_ += n;
  }
  void zeros(size_t n) {
    std::memset(p_, 0, n);
    p_ += n;
  }
  uint64_t written() const { return uint64_t(p_ - start_); }

 private:
  uint8_t* start_;
  uint8_t* p_;
};

// A bounded cursor over a section.
class Reader {
 public:
  Reader(const uint8_t* data, uint64_t length) : p_(data), left_(length) {}
  uint64_t left() const { return left_; }
  bool has(uint64_t n) const { return n <= left_; }
  // The next n bytes, or null when fewer are left (nothing is consumed then).
  const uint8_t* take(uint64_t n) {
    if (n > left_) return nullptr;
    const uint8_t* at = p_;
    p_ += n;
    left_ -= n;
    return at;
  }

 private:
  const uint8_t* p_;
  uint64_t left_;
};

}  // namespace od_render_sections

// Cursors over the packed little-endian bytes of a savestate section. The
// writer trusts its caller to have sized the buffer; the reader never reads
// past its end (a short read yields zeros and clears ok()).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace psx_devices {

class LeWriter {
 public:
  explicit LeWriter(uint8_t* out) : p_(out) {}
  void u8(uint32_t v) { *p_++ = uint8_t(v); }
  void u16(uint32_t v) { put(v, 2); }
  void u32(uint32_t v) { put(v, 4); }
  void u64(uint64_t v) {
    put(uint32_t(v), 4);
    put(uint32_t(v >> 32), 4);
  }
  void bytes(const void* src, size_t n) {
    if (n) memcpy(p_, src, n);
    p_ += n;
  }
  uint8_t* pos() const { return p_; }

 private:
  void put(uint32_t v, int n) {
    for (int i = 0; i < n; ++i) *p_++ = uint8_t(v >> (8 * i));
  }
  uint8_t* p_;
};

class LeReader {
 public:
  LeReader(const uint8_t* in, size_t size) : p_(in), end_(in + size) {}
  uint8_t u8() { return uint8_t(get(1)); }
  uint16_t u16() { return uint16_t(get(2)); }
  uint32_t u32() { return get(4); }
  int32_t i32() { return int32_t(get(4)); }
  uint64_t u64() {
    uint64_t lo = get(4);
    return lo | uint64_t(get(4)) << 32;
  }
  void bytes(void* dst, size_t n) {
    if (size_t(end_ - p_) < n) {
      ok_ = false;
      memset(dst, 0, n);
      p_ = end_;
      return;
    }
    if (n) memcpy(dst, p_, n);
    p_ += n;
  }
  const uint8_t* pos() const { return p_; }
  size_t left() const { return size_t(end_ - p_); }
  bool ok() const { return ok_; }

 private:
  uint32_t get(int n) {
    if (end_ - p_ < n) {
      ok_ = false;
      p_ = end_;
      return 0;
    }
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint32_t(*p_++) << (8 * i);
    return v;
  }
  const uint8_t* p_;
  const uint8_t* end_;
  bool ok_ = true;
};

}  // namespace psx_devices

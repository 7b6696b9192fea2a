/*
 * Keeps the guest image as one zeroed heap block behind a file-wide pointer, which the put methods
 * and the context's load functions share.
 */
#include "guest_ram_fixture.h"

#include <cassert>

namespace guest_ram_test {

namespace {

// Load functions carry no user word: one image is live at a time.
uint8_t* g_image = nullptr;

// The size is a power of two, so the mask drops the segment bits: 0x80001234 and 0x00001234 both
// give 0x1234.
uint32_t offset(uint32_t address) { return address & (GuestRam::kSize - 1); }

// Aligning down first keeps the copy inside the image: 0x1FFFFF reads from 0x1FFFFC.
uint32_t load32(uint32_t address) {
  uint32_t v;
  std::memcpy(&v, g_image + offset(address & ~3u), 4);
  return v;
}
uint32_t load16(uint32_t address) {
  uint16_t v;
  std::memcpy(&v, g_image + offset(address & ~1u), 2);
  return v;
}
uint32_t load8(uint32_t address) { return g_image[offset(address)]; }

}  // namespace

GuestRam::GuestRam() {
  assert(!g_image);
  g_image = new uint8_t[kSize]();
  std::memset(&context_, 0, sizeof context_);
  context_.load32 = load32;
  context_.load16 = load16;
  context_.load8 = load8;
}

GuestRam::~GuestRam() {
  delete[] g_image;
  g_image = nullptr;
}

void GuestRam::put32(uint32_t a, uint32_t v) { std::memcpy(g_image + offset(a & ~3u), &v, 4); }
void GuestRam::put16(uint32_t a, uint16_t v) { std::memcpy(g_image + offset(a & ~1u), &v, 2); }
void GuestRam::put8(uint32_t a, uint8_t v) { g_image[offset(a)] = v; }
uint32_t GuestRam::get32(uint32_t a) const { return load32(a); }

}  // namespace guest_ram_test

// Synthetic guest RAM for the render core's tests: a 2 MiB image written
// by words, half-words and bytes at guest addresses (any segment), and a
// CPU context whose load functions read it.
#pragma once

#include <cstdint>
#include <cstring>

#include "runtime/core/cpu_context.h"

namespace guest_ram_test {

class GuestRam {
 public:
  static constexpr uint32_t kSize = 2u << 20;

  GuestRam();
  ~GuestRam();
  GuestRam(const GuestRam&) = delete;
  GuestRam& operator=(const GuestRam&) = delete;

  void put32(uint32_t address, uint32_t value);
  void put16(uint32_t address, uint16_t value);
  void put8(uint32_t address, uint8_t value);
  uint32_t get32(uint32_t address) const;

  // A context whose loads read this image (registers zero).
  PsxCpuContext& context() { return context_; }

 private:
  PsxCpuContext context_;
};

}  // namespace guest_ram_test

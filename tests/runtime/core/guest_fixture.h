// A small guest machine for the scheduler, syscall, delivery and crash
// tests: memory on the pattern ROM, a CPU record the bus and the interrupt
// controller see, the guest kernel's words (process control block at 0x200,
// four TCBs from 0x1000), and a BIOS backend that runs the real dispatcher
// loop over "guest functions" written as host code. Each guest function is
// registered at a guest address and reads and writes the CPU record as the
// generated code would; it ends by leaving the next PC in pending_pc.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "runtime/core/cpu_context.h"
#include "support/json_check.h"

namespace guest_fixture {

constexpr uint32_t kPcb = 0x80000200u;
constexpr uint32_t kTcbBase = 0x80001000u;
constexpr uint32_t kTcbCount = 4;
constexpr uint32_t kTcbBytes = 192;
inline uint32_t tcb(uint32_t i) { return kTcbBase + i * kTcbBytes; }

using GuestFn = std::function<void(PsxCpuContext*)>;

// Guest functions (the map is cleared by reset).
void define(uint32_t address, GuestFn fn);
// A guest function that just jumps to next.
void define_jump(uint32_t address, uint32_t next);

// Memory, clock, interrupts, delivery and the fake backend back to boot
// state; the kernel words in place with TCB 0 current and in use, the other
// TCBs free.
void reset(PsxCpuContext* ctx);

uint32_t rd(uint32_t address);
void wr(uint32_t address, uint32_t value);

// A fresh empty directory to make the working directory of a child
// process (crash files land there).
std::string temp_dir();
std::string read_file(const std::string& path);

using test_support::valid_json;

}  // namespace guest_fixture

class GuestCoreTest : public ::testing::Test {
 protected:
  void SetUp() override { guest_fixture::reset(&ctx); }
  PsxCpuContext ctx;
};

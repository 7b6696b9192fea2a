// A freshly initialised guest memory for each test: a 512 KiB BIOS image of
// known words (word at ROM offset o is o ^ 0xA5A5A5A5), 2 MiB of zeroed RAM,
// the clock at 0, a CPU record whose SR the bus watches, and an empty call
// log of the bus doubles.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "bus_doubles.h"
#include "rom_fixture.h"
#include "runtime/core/cpu_context.h"

namespace memory_fixture {

using rom_fixture::bios_image;
using rom_fixture::kRomPattern;

// Resets memory, the clock, the scoreboard globals and the doubles.
void reset_guest(PsxCpuContext* ctx);

}  // namespace memory_fixture

class GuestMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { memory_fixture::reset_guest(&ctx); }
  PsxCpuContext ctx;
};

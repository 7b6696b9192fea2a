// A 512 KiB ROM of zeros for tests that need guest memory but run no BIOS
// code: written once per process, under a private name, in the test
// program's temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "runtime/core/memory.h"

inline const std::string& zero_bios_path() {
  static const std::string path = [] {
    std::string p = ::testing::TempDir() + "corvane_zero_bios_" + std::to_string(getpid()) + ".bin";
    std::vector<uint8_t> zeros(PSX_BIOS_BYTES);
    if (FILE* f = fopen(p.c_str(), "wb")) {
      fwrite(zeros.data(), 1, zeros.size(), f);
      fclose(f);
    }
    return p;
  }();
  return path;
}

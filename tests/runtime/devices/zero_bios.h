// A 512 KiB ROM of zeros for tests that need guest memory but run no BIOS
// code: written once per process, under a private name, in the test
// program's temporary folder, and removed when that process exits.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "runtime/core/memory/memory.h"

inline const std::string& zero_bios_path() {
  // Removed when the process that wrote it exits (a forked child leaves it).
  static const struct ZeroBios {
    pid_t owner = getpid();
    std::string path = ::testing::TempDir() + "corvane_zero_bios_" + std::to_string(getpid()) + ".bin";
    ZeroBios() {
      std::vector<uint8_t> zeros(PSX_BIOS_BYTES);
      if (FILE* f = fopen(path.c_str(), "wb")) {
        fwrite(zeros.data(), 1, zeros.size(), f);
        fclose(f);
      }
    }
    ~ZeroBios() {
      if (owner == getpid()) remove(path.c_str());
    }
  } bios;
  return bios.path;
}

// Fuzz targets of the readers of the PlayStation binding files the launcher
// shares with the running game. The input is the file's text; FUZZ_BINDS_FILE
// chooses keybinds.ini or input.ini. Each run loads the file from a folder
// of the process's own, makes one change (which writes the file again) and
// checks the stores' invariants: every key code within the codes a file can
// name, labels terminated within their buffers, dead zones in 0..100, and
// at most 16 profiles.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "launcher/core/binds/pad_binds.h"
#include "launcher/core/binds/pad_profiles.h"
#include "launcher/core/binds/psx_binds.h"

namespace {

// The process's folder, removed when it ends.
struct Scratch {
  std::string dir, file;
  Scratch() {
    char pattern[] = "/tmp/corvane-fuzz-binds-XXXXXX";
    if (!mkdtemp(pattern)) abort();
    dir = pattern;
    file = dir + "/file.ini";
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

const std::string& scratch_file() {
  static const Scratch scratch;
  return scratch.file;
}

void write_input(const uint8_t* data, size_t size) {
  FILE* f = fopen(scratch_file().c_str(), "wb");
  if (!f) abort();
  fwrite(data, 1, size, f);
  fclose(f);
}

void check_keybinds() {
  const char* path = scratch_file().c_str();
  vui_psx_binds_init(path);
  for (int p = 0; p < VUI_PSX_BIND_PLAYERS; ++p)
    for (int r = 0; r < VUI_PSX_BIND_ROWS; ++r)
      for (int slot = 0; slot < 2; ++slot) {
        const int32_t code = vui_psx_binds_get_slot(path, p, r, slot);
        if (code < 0 || (code > 511 && (code < 513 || code > 517))) abort();
      }
  vui_psx_binds_set_slot(path, 0, 6, 1, 44);
  if (vui_psx_binds_get_slot(path, 0, 6, 1) != 44 || vui_psx_binds_get_slot(path, 0, 6, 0) == 44) abort();
}

void check_input_ini() {
  const char* path = scratch_file().c_str();
  vui_psx_pad_binds_init(path);
  const int count = vui_psx_pad_binds_known_count(path);
  if (count < 0 || count > VUI_PAD_MAX_PROFILES) abort();
  for (int i = 0; i < count; ++i) {
    char id[40], name[64], label[32];
    memset(label, 'x', sizeof label);
    if (!vui_psx_pad_binds_known_at(path, i, id, sizeof id, name, sizeof name)) abort();
    if (!memchr(id, 0, sizeof id) || !memchr(name, 0, sizeof name)) abort();
    const int dz = vui_psx_pad_binds_deadzone(path, id);
    if (dz < 0 || dz > 100) abort();
    for (int r = 0; r < VUI_PSX_PAD_ROWS; ++r) {
      vui_psx_pad_binds_label(path, id, r, label, sizeof label);
      if (!memchr(label, 0, sizeof label)) abort();
    }
  }
  vui_psx_pad_binds_remember(path, "0300fuzz", "Fuzz Pad", 250);
  if (vui_psx_pad_binds_deadzone(path, "0300fuzz") > 100) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  write_input(data, size);
  FUZZ_BINDS_FILE();
  return 0;
}

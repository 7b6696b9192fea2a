// Choosing the BIOS file the run boots. The compiled-in images decide what
// can be booted: a build that ships its own image boots that image (its file
// beside the program, or the file named when the player can supply no
// other) unless the player may supply another; a build that
// carries no image at all is the first-run setup host and says how to build
// the game. Every refusal is explained on standard error; the host has no
// file picker, so a missing BIOS names the option that supplies it.
#pragma once

#include <string>

struct HostBiosRequest {
  std::string value;             // the BIOS text of the command line, settings or launcher
  bool given = false;            // the text was given explicitly (not the default)
  bool prefer_builtin = true;    // the game allows falling back to the shipped image
  const char* program_path = nullptr;
};

// The file that was verified and activated, or empty after the explanation.
std::string host_select_bios_file(const HostBiosRequest& request);

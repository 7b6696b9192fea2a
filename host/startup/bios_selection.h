// Choosing the BIOS file the run boots. With no BIOS image compiled into the
// program there is nothing to boot: the program is the first-run setup host
// and says how to build the game.
#pragma once

#include <string>

// The BIOS file to boot, or empty after the explanation was printed on
// standard error.
std::string host_select_bios_file();

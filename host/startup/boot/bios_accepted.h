// The BIOS images a player may supply, as start-up's messages name them.
#pragma once

#include <string>

// Each compiled-in image that does not ship with the program, as its name
// and its size ("SCPH-1001 (512 KB)"), joined with ", "; "(this build ships
// its own BIOS)" when the only image ships with it, empty without images.
std::string psx_bios_accepted_list();

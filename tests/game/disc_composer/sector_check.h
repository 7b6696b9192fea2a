// An independent check of a Mode 2 Form 1 raw sector: the EDC recomputed
// with the disc tools' CRC and the P and Q syndromes of the CD-ROM parity
// check equations, evaluated with plain GF(2^8) arithmetic (no tables, no
// encoder), the four header bytes counted as zero.
#pragma once

#include <cstdint>
#include <string>

// Empty when the sector's codes hold, else what is wrong.
std::string mode2_form1_sector_problem(const uint8_t* raw);

// Mode 2 Form 1 sectors of the composed game disc: complete 2352-byte raw
// sectors (sync, BCD header of address + 150, subheader and its copy, 2048
// bytes of user data, EDC, P and Q parity) as a drive reads them. Both
// operations work on the caller's buffer only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace OrvandaleValeth {

constexpr size_t kRawSectorBytes = 2352;
constexpr size_t kSectorUserBytes = 2048;
constexpr uint8_t kSubmodeData = 0x08;
constexpr uint8_t kSubmodeLastOfFile = 0x89;  // end of file, data, end of record

// Zeroes `sector`, writes sync, header and subheader (submode 0x89 when
// `last`, else 0x08), copies `length` bytes (at most 2048; a null `data` is
// allowed with length 0) to byte 24 and fills in the codes. Returns `sector`.
uint8_t* build_mode2_form1_sector(uint8_t* sector, uint32_t address, const uint8_t* data, size_t length, bool last);

// Recomputes bytes 2072..2351 from bytes 12..2071 of a Mode 2 Form 1 sector:
// the EDC over the subheaders and user data, then P and Q with the header
// counted as zero (bytes 12..15 are restored afterwards).
void update_mode2_form1_edc_ecc(uint8_t* sector);

}  // namespace OrvandaleValeth

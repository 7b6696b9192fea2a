// CD sector and image building for test fixtures: raw 2352-byte sectors in
// Mode 1 and Mode 2 Form 1 (sync, header with the BCD address of LBA+150,
// subheader, user data, EDC; the ECC bytes are left zero, since nothing that
// reads these fixtures corrects errors).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace disc_tools {

constexpr size_t kRawSector = 2352;
constexpr size_t kUserSector = 2048;

// EDC of CD-ROM sectors: CRC-32 with the reflected polynomial 0xD8018001,
// initial value 0, no final inversion.
uint32_t cd_edc(const uint8_t* data, size_t length);

void make_mode1_sector(uint32_t lba, const uint8_t* user, uint8_t* out);
void make_mode2_form1_sector(uint32_t lba, const uint8_t* user, uint8_t* out);

// A 2048-byte-sector image turned into raw sectors of the chosen mode.
std::vector<uint8_t> raw_from_iso(const std::vector<uint8_t>& iso, bool mode1);

// Sectors of 16-bit stereo little-endian samples, a deterministic pattern.
std::vector<uint8_t> audio_sectors(size_t sectors);

bool read_file(const std::string& path, std::vector<uint8_t>& out);
bool write_file(const std::string& path, const std::vector<uint8_t>& data);

}  // namespace disc_tools

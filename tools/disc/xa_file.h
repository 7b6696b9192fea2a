// An XA audio file for a disc image: 16-bit PCM from a WAV file (mono or
// stereo, 37,800 or 18,900 Hz) encoded as XA-ADPCM in raw Mode 2 Form 2
// sectors of file 1, channel 0, one audio sector every `interleave` sectors
// (as the drive plays them at double speed: 8 for stereo at 37,800 Hz, 16
// for mono or for 18,900 Hz, 32 for both); the sectors between carry the
// silent channels 1..interleave-1, so a player sets the drive's filter to
// file 1, channel 0. The last channel-0 sector ends the record and the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace disc_tools {

struct XaSource {
  std::vector<int16_t> pcm;  // interleaved when stereo
  bool stereo = false;
  bool half_rate = false;    // 18,900 Hz
};

// False (with a message) for anything but a 16-bit PCM WAV at a rate XA plays.
bool read_xa_wav(const std::string& path, XaSource& out, std::string& error);

// Sectors between two audio sectors of one channel, and the file's length.
uint32_t xa_interleave(const XaSource& src);
uint32_t xa_sector_count(const XaSource& src);

// The file's raw sectors, the first at lba.
std::vector<uint8_t> xa_file_sectors(const XaSource& src, uint32_t lba);

}  // namespace disc_tools

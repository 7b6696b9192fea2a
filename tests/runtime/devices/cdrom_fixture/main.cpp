// cdrom_fixture <out-dir>: writes the CD-ROM test discs that cdrom_discs.h
// describes.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cdrom_discs.h"
#include "tools/disc/cd_sector.h"
#include "tools/disc/xa_encoder.h"

using namespace cdrom_discs;

namespace {

constexpr size_t kRaw = disc_tools::kRawSector;

std::vector<uint8_t> tagged_user(uint32_t lba) {
  std::vector<uint8_t> u(disc_tools::kUserSector);
  for (uint32_t i = 0; i < u.size(); ++i) u[i] = data_byte(lba, i);
  // The tag goes in after the pattern, which would otherwise overwrite it. For LBA 9 bytes 0 to 3
  // are 09 00 00 00 and byte 4 is 9 * 7 + 4 = 67; the pattern wraps at 256.
  std::memcpy(u.data(), &lba, 4);
  return u;
}

// Writes in place, so img must already reach past sector lba. The LBA goes to the sector builder
// as well as into the tag, so both name the same place.
void put_data_sector(std::vector<uint8_t>& img, uint32_t lba, bool mode1) {
  std::vector<uint8_t> u = tagged_user(lba);
  uint8_t* out = img.data() + size_t(lba) * kRaw;
  if (mode1) disc_tools::make_mode1_sector(lba, u.data(), out);
  else disc_tools::make_mode2_form1_sector(lba, u.data(), out);
}

std::vector<uint8_t> data_track(uint32_t sectors, bool mode1) {
  std::vector<uint8_t> img(sectors * kRaw);
  for (uint32_t lba = 0; lba < sectors; ++lba) put_data_sector(img, lba, mode1);
  return img;
}

std::vector<uint8_t> audio_track(int track, uint32_t sectors) {
  std::vector<uint8_t> img(sectors * kRaw);
  for (uint32_t s = 0; s < sectors; ++s) {
    // Track 2, sector 5 holds 2005 on the left and -2005 on the right in each of its 588 frames,
    // so one sample pair tells a test which track and sector it came from.
    int16_t l = audio_left(track, s), r = int16_t(-l);
    for (size_t f = 0; f < kRaw / 4; ++f) {
      uint8_t* p = img.data() + s * kRaw + f * 4;
      p[0] = uint8_t(l);
      // Samples are stored low byte first whatever the host's order; the unsigned cast makes the
      // shift of a negative sample plain bit movement.
      p[1] = uint8_t(uint16_t(l) >> 8);
      p[2] = uint8_t(r);
      p[3] = uint8_t(uint16_t(r) >> 8);
    }
  }
  return img;
}

// One XA stream: its encoder history and the next sample index.
struct Stream {
  // The encoder carries this history from one sector to the next, so sectors of one stream must be
  // made in playing order with the same Stream.
  xa_adpcm::History hist[2];
  int64_t n = 0;
};

void put_xa(std::vector<uint8_t>& img, uint32_t lba, uint8_t channel, uint8_t submode, uint8_t coding, Stream& st) {
  // Bit 0 of the coding byte selects stereo and bit 2 the half rate: 0x05 is stereo at 18,900 Hz.
  // Other bits do not change the samples made here; they only reach the sector through
  // make_xa_sector.
  bool stereo = coding & 1;
  int rate = (coding & 0x04) ? 18900 : 37800;
  std::vector<int16_t> pcm(xa_adpcm::kMonoSamples);
  if (stereo) {
    for (int i = 0; i < xa_adpcm::kStereoFrames; ++i) {
      pcm[2 * i] = xa_wave(0, st.n + i, rate);
      pcm[2 * i + 1] = xa_wave(1, st.n + i, rate);
    }
    // Moving n on by what was used lets the next sector continue the wave at the same phase; it
    // counts frames in stereo and samples in mono.
    st.n += xa_adpcm::kStereoFrames;
  } else {
    for (int i = 0; i < xa_adpcm::kMonoSamples; ++i) pcm[i] = xa_wave(2, st.n + i, rate);
    st.n += xa_adpcm::kMonoSamples;
  }
  uint8_t audio[xa_adpcm::kSectorAudioBytes];
  xa_adpcm::encode_sector(pcm.data(), stereo, st.hist, audio);
  xa_adpcm::make_xa_sector(lba, kXaFile, channel, submode, coding, audio, img.data() + size_t(lba) * kRaw);
}

std::vector<uint8_t> xa_track() {
  std::vector<uint8_t> img(kXaSectors * kRaw);
  for (uint32_t lba = 0; lba < kXaStereo; ++lba) put_data_sector(img, lba, false);
  for (uint32_t lba = kXaTail; lba < kXaSectors; ++lba) put_data_sector(img, lba, false);
  // Each run starts its own wave at sample 0. The interleaved channels need a stream each, so that
  // channel 1, taken from LBAs 30, 32, 34 and 36 alone, is still an unbroken wave.
  Stream stereo, mono, stereo_half, mono_half, ch1, ch2, eight, eof;
  for (uint32_t lba = kXaStereo; lba < kXaMono; ++lba) put_xa(img, lba, 1, kSubmodeAudio, 0x01, stereo);
  for (uint32_t lba = kXaMono; lba < kXaStereoHalf; ++lba) put_xa(img, lba, 1, kSubmodeAudio, 0x00, mono);
  for (uint32_t lba = kXaStereoHalf; lba < kXaMonoHalf; ++lba) put_xa(img, lba, 1, kSubmodeAudio, 0x05, stereo_half);
  for (uint32_t lba = kXaMonoHalf; lba < kXaInterleave; ++lba) put_xa(img, lba, 1, kSubmodeAudio, 0x04, mono_half);
  for (uint32_t lba = kXaInterleave; lba < kXaEightBit; ++lba)
    put_xa(img, lba, (lba & 1) ? 2 : 1, kSubmodeAudio, 0x01, (lba & 1) ? ch2 : ch1);
  put_xa(img, kXaEightBit, 1, kSubmodeAudio, 0x11, eight);
  // The end-of-file sector directly precedes the data tail, so a read that goes on past it meets a
  // data sector next.
  put_xa(img, kXaEof, 1, kSubmodeAudioEof, 0x01, eof);
  return img;
}

// One row: the absolute time of kSbiLba, type 1, and a Q that names track
// 0x55 so that a reader can tell it from the built one.
std::vector<uint8_t> sbi() {
  // LBA 5 gives 155, so the row's time is 00 02 05 in BCD. The minute is written as a fixed 0,
  // which holds for any kSbiLba below 4350.
  uint32_t abs = kSbiLba + 150;
  std::vector<uint8_t> out = {'S', 'B', 'I', 0, 0x00, uint8_t(abs / 75 % 60 / 10 * 16 + abs / 75 % 60 % 10),
                              uint8_t(abs % 75 / 10 * 16 + abs % 75 % 10), 1,
                              0x41, 0x55, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x05, 0x00};
  return out;
}

bool write(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (disc_tools::write_file(path, bytes)) return true;
  std::fprintf(stderr, "cdrom_fixture: cannot write %s\n", path.c_str());
  return false;
}

bool write_text(const std::string& path, const std::string& text) {
  return write(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// INDEX 01 stands at the start of the named file, so every track needs a file of its own; a
// multi-track cue is these pieces joined in track order.
std::string track(const char* file, int n, const char* type) {
  char line[160];
  // snprintf cuts off what does not fit in line. The fixed text takes about 60 characters, so file
  // names must stay well under 100.
  std::snprintf(line, sizeof line, "FILE \"%s\" BINARY\n  TRACK %02d %s\n    INDEX 01 00:00:00\n", file, n, type);
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: cdrom_fixture <out-dir>\n");
    return 1;
  }
  std::string dir = std::string(argv[1]) + "/";
  std::vector<uint8_t> data = data_track(kDataSectors, false);
  // The same user data as data.bin without the raw framing, 2,048 bytes a sector, so both images
  // show the same tags.
  std::vector<uint8_t> iso;
  for (uint32_t lba = 0; lba < kDataSectors; ++lba) {
    std::vector<uint8_t> u = tagged_user(lba);
    iso.insert(iso.end(), u.begin(), u.end());
  }
  // The chain stops at the first file that cannot be written, and write() has then named it.
  // data_sbi.cue points at data.bin too, so only the .sbi beside it sets that disc apart from
  // data.cue.
  bool ok = write(dir + "data.bin", data) && write_text(dir + "data.cue", track("data.bin", 1, "MODE2/2352")) &&
            write(dir + "data_mode1.bin", data_track(kDataSectors, true)) &&
            write_text(dir + "data_mode1.cue", track("data_mode1.bin", 1, "MODE1/2352")) && write(dir + "data.iso", iso) &&
            write(dir + "mixed_data.bin", data_track(kMixedDataSectors, false)) &&
            write(dir + "mixed_audio2.bin", audio_track(2, kMixedAudioSectors)) &&
            write(dir + "mixed_audio3.bin", audio_track(3, kMixedAudioSectors)) &&
            write(dir + "mixed_tail.bin", data_track(kMixedTailSectors, false)) &&
            write_text(dir + "mixed.cue", track("mixed_data.bin", 1, "MODE2/2352") + track("mixed_audio2.bin", 2, "AUDIO") +
                                              track("mixed_audio3.bin", 3, "AUDIO") +
                                              track("mixed_tail.bin", 4, "MODE2/2352")) &&
            write(dir + "xa.bin", xa_track()) && write_text(dir + "xa.cue", track("xa.bin", 1, "MODE2/2352")) &&
            write_text(dir + "data_sbi.cue", track("data.bin", 1, "MODE2/2352")) && write(dir + "data_sbi.sbi", sbi());
  // A non-zero exit tells the build that the set of discs is incomplete.
  return ok ? 0 : 1;
}

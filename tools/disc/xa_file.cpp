// XA audio files for disc images (see xa_file.h).
#include "tools/disc/xa_file.h"

#include <algorithm>
#include <cstring>

#include "tools/disc/cd_sector.h"
#include "tools/disc/xa_encoder.h"

namespace disc_tools {
namespace {

// Reads a WAV into an XaSource and lays its samples out as interleaved raw sectors. read_xa_wav
// walks the RIFF chunks and fills the source; xa_file_sectors then encodes it, one channel-0
// sector per group, with silent sectors filling the rest. The sizing helpers feed both
// xa_sector_count and the output buffer, so a placeholder sized from the count matches the sectors
// produced later. put_sector finishes a sector with its checksum.
constexpr uint8_t kFile = 1;
constexpr uint8_t kSubmodeAudio = 0x64;  // real time, Form 2, audio
constexpr uint8_t kEndOfRecord = 0x01, kEndOfFile = 0x80;

uint32_t le(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

uint32_t samples_per_sector(const XaSource& src) {
  // Counts int16_t values, not frames, to match pcm: a stereo frame is two of them.
  return src.stereo ? uint32_t(xa_adpcm::kStereoFrames) * 2 : uint32_t(xa_adpcm::kMonoSamples);
}

uint32_t audio_sectors(const XaSource& src) {
  uint32_t per = samples_per_sector(src);
  // Rounds up, so 2 * per + 1 samples need 3 sectors and an empty source needs none.
  return uint32_t((src.pcm.size() + per - 1) / per);
}

// Raw Form 2 sector with the audio bytes and the EDC over subheader and data.
void put_sector(uint32_t lba, uint8_t channel, uint8_t submode, uint8_t coding, const uint8_t* audio, uint8_t* out) {
  xa_adpcm::make_xa_sector(lba, kFile, channel, submode, coding, audio, out);
  // Must follow make_xa_sector, whose bytes it sums: 16 to 2347. The result fills the sector's
  // last four bytes, low byte first.
  uint32_t edc = cd_edc(out + 16, 2332);
  for (int i = 0; i < 4; ++i) out[2348 + i] = uint8_t(edc >> (8 * i));
}

}  // namespace

bool read_xa_wav(const std::string& path, XaSource& out, std::string& error) {
  std::vector<uint8_t> f;
  if (!read_file(path, f)) {
    error = "cannot read " + path;
    return false;
  }
  if (f.size() < 12 || std::memcmp(f.data(), "RIFF", 4) != 0 || std::memcmp(f.data() + 8, "WAVE", 4) != 0) {
    error = path + " is not a WAV file";
    return false;
  }
  bool have_fmt = false;
  uint32_t channels = 0, rate = 0, bits = 0, format = 0;
  for (size_t at = 12; at + 8 <= f.size();) {
    uint32_t size = le(&f[at + 4], 4);
    size_t body = at + 8;
    // Compared by subtraction because body + size could wrap where size_t has 32 bits; the loop
    // condition keeps body within the file.
    if (size > f.size() - body) {
      error = path + ": a chunk runs past the end of the file";
      return false;
    }
    if (std::memcmp(&f[at], "fmt ", 4) == 0 && size >= 16) {
      format = le(&f[body], 2);
      channels = le(&f[body + 2], 2);
      rate = le(&f[body + 4], 4);
      bits = le(&f[body + 14], 2);
      have_fmt = true;
    } else if (std::memcmp(&f[at], "data", 4) == 0) {
      if (!have_fmt) break;
      if (format != 1 || bits != 16 || (channels != 1 && channels != 2) || (rate != 37800 && rate != 18900)) {
        error = path + ": XA needs 16-bit PCM, mono or stereo, at 37800 or 18900 Hz";
        return false;
      }
      out.stereo = channels == 2;
      out.half_rate = rate == 18900;
      // Drops an odd byte and an incomplete stereo frame: 11 bytes of stereo give 5 values, cut to
      // 4.
      out.pcm.resize(size / 2 / channels * channels);
      for (size_t i = 0; i < out.pcm.size(); ++i) out.pcm[i] = int16_t(le(&f[body + 2 * i], 2));
      if (out.pcm.empty()) {
        error = path + " holds no samples";
        return false;
      }
      return true;
    }
    // RIFF pads chunks to even length, so a 5-byte chunk takes 6.
    at = body + size + (size & 1);
  }
  error = path + ": no format before the samples";
  return false;
}

uint32_t xa_interleave(const XaSource& src) { return 8u << (src.stereo ? 0 : 1) << (src.half_rate ? 1 : 0); }

uint32_t xa_sector_count(const XaSource& src) { return audio_sectors(src) * xa_interleave(src); }

std::vector<uint8_t> xa_file_sectors(const XaSource& src, uint32_t lba) {
  const uint32_t step = xa_interleave(src), count = audio_sectors(src), per = samples_per_sector(src);
  const uint8_t coding = uint8_t((src.stereo ? 0x01 : 0x00) | (src.half_rate ? 0x04 : 0x00));
  std::vector<uint8_t> out(size_t(count) * step * kRawSector);
  // Lives outside the loop because ADPCM predicts from earlier samples, across sector borders too.
  xa_adpcm::History hist[2];
  std::vector<int16_t> pcm(per);
  uint8_t audio[xa_adpcm::kSectorAudioBytes];
  uint8_t silence[xa_adpcm::kSectorAudioBytes] = {};
  for (uint32_t a = 0; a < count; ++a) {
    size_t first = size_t(a) * per, n = src.pcm.size() - first < per ? src.pcm.size() - first : per;
    // The last sector may be short; clearing first leaves silence, not old samples, after its end.
    std::fill(pcm.begin(), pcm.end(), int16_t(0));
    std::memcpy(pcm.data(), src.pcm.data() + first, n * sizeof(int16_t));
    xa_adpcm::encode_sector(pcm.data(), src.stereo, hist, audio);
    for (uint32_t c = 0; c < step; ++c) {
      uint32_t index = a * step + c;
      uint8_t submode = kSubmodeAudio;
      // The silent sectors of the last group still follow this one.
      if (c == 0 && a + 1 == count) submode |= kEndOfRecord | kEndOfFile;
      put_sector(lba + index, uint8_t(c), submode, coding, c == 0 ? audio : silence,
                 out.data() + size_t(index) * kRawSector);
    }
  }
  return out;
}

}  // namespace disc_tools

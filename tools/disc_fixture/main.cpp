// disc_fixture: builds the disc images the tests and benchmarks read.
//   disc_fixture raw <in.iso> <out.bin> [--mode1]
//       turns a 2048-byte-sector image into raw 2352-byte sectors (Mode 2
//       Form 1 by default).
//   disc_fixture audio <out.bin> <sectors>
//       writes CD audio sectors (16-bit stereo little-endian samples).
//   disc_fixture chd <out.chd> [--zlib] [--hunk-frames N] TYPE:FILE[:PREGAP[:PGTYPE]]...
//       writes a CHD of the given tracks; AUDIO tracks are stored big-endian
//       as the container keeps CD audio.
//   disc_fixture xa-placeholder <in.wav> <out>
//       writes zeros as long as the XA file of that WAV counts on the disc's
//       file system (2,048 bytes a sector), to stand in its place in an ISO.
//   disc_fixture image <in.iso> <out.bin> <out.cue> [--xa <iso-path>=<in.wav>]...
//       turns an ISO into a one-track Mode 2 image with its cue sheet; each
//       named file (its placeholder in the ISO) becomes interleaved XA audio.
//   disc_fixture indexed <out.bin> <out.cue> [--files N] [--xa-group N]
//                [--embedded first|none|two|twice|overlap] [--form2 N]
//                [--sentinel-size N] [--no-sentinel] [--sectors N]
//                [--carrier INDEX] [--small-files]
//       writes a one-track Mode 2 image laid out like the game's indexed
//       disc (tools/disc/indexed_image.h tells the layout and the options).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/disc/cd_sector.h"
#include "tools/disc/chd_writer.h"
#include "tools/disc/indexed_image.h"
#include "tools/disc/xa_file.h"

namespace {

int fail(const std::string& text) {
  std::fprintf(stderr, "disc_fixture: %s\n", text.c_str());
  return 1;
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

int cmd_raw(int argc, char** argv) {
  if (argc < 4) return fail("usage: raw <in.iso> <out.bin> [--mode1]");
  bool mode1 = argc > 4 && std::strcmp(argv[4], "--mode1") == 0;
  std::vector<uint8_t> iso;
  if (!disc_tools::read_file(argv[2], iso)) return fail(std::string("cannot read ") + argv[2]);
  if (iso.size() % disc_tools::kUserSector != 0) return fail("input is not whole 2048-byte sectors");
  if (!disc_tools::write_file(argv[3], disc_tools::raw_from_iso(iso, mode1)))
    return fail(std::string("cannot write ") + argv[3]);
  return 0;
}

int cmd_audio(int argc, char** argv) {
  if (argc < 4) return fail("usage: audio <out.bin> <sectors>");
  if (!disc_tools::write_file(argv[2], disc_tools::audio_sectors(size_t(std::atol(argv[3])))))
    return fail(std::string("cannot write ") + argv[2]);
  return 0;
}

int cmd_chd(int argc, char** argv) {
  if (argc < 4) return fail("usage: chd <out.chd> [--zlib] [--hunk-frames N] TYPE:FILE[:PREGAP[:PGTYPE]]...");
  disc_tools::ChdOptions options;
  std::vector<disc_tools::ChdTrack> tracks;
  for (int i = 3; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--zlib") {
      options.zlib = true;
    } else if (arg == "--hunk-frames" && i + 1 < argc) {
      options.hunk_frames = uint32_t(std::atol(argv[++i]));
    } else {
      std::vector<std::string> parts = split(arg, ':');
      if (parts.size() < 2) return fail("bad track " + arg);
      disc_tools::ChdTrack t;
      t.type = parts[0];
      if (!disc_tools::read_file(parts[1], t.sectors)) return fail("cannot read " + parts[1]);
      if (t.sectors.size() % disc_tools::kRawSector != 0) return fail(parts[1] + " is not raw sectors");
      if (t.type == "AUDIO") t.sectors = disc_tools::swap16(std::move(t.sectors));
      if (parts.size() > 2) t.pregap = std::atoi(parts[2].c_str());
      if (parts.size() > 3) t.pgtype = parts[3];
      tracks.push_back(std::move(t));
    }
  }
  if (tracks.empty()) return fail("no tracks");
  if (!disc_tools::write_chd(argv[2], tracks, options)) return fail(std::string("cannot write ") + argv[2]);
  return 0;
}

int cmd_xa_placeholder(int argc, char** argv) {
  if (argc < 4) return fail("usage: xa-placeholder <in.wav> <out>");
  disc_tools::XaSource src;
  std::string error;
  if (!disc_tools::read_xa_wav(argv[2], src, error)) return fail(error);
  std::vector<uint8_t> zeros(size_t(disc_tools::xa_sector_count(src)) * disc_tools::kUserSector);
  if (!disc_tools::write_file(argv[3], zeros)) return fail(std::string("cannot write ") + argv[3]);
  return 0;
}

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The extent and size of a file of the ISO, by a path of '/'-separated
// names (the ";1" versions of the recorded names ignored).
bool iso_find(const std::vector<uint8_t>& iso, const std::string& path, uint32_t& lba, uint32_t& size) {
  const size_t pvd = 16 * disc_tools::kUserSector;
  if (iso.size() < pvd + disc_tools::kUserSector || iso[pvd] != 1 || std::memcmp(&iso[pvd + 1], "CD001", 5) != 0)
    return false;
  lba = le32(&iso[pvd + 156 + 2]);
  size = le32(&iso[pvd + 156 + 10]);
  for (const std::string& name : split(path, '/')) {
    if (size_t(lba) * disc_tools::kUserSector + size > iso.size()) return false;
    const uint8_t* dir = iso.data() + size_t(lba) * disc_tools::kUserSector;
    bool found = false;
    for (uint32_t at = 0; at < size && !found;) {
      uint8_t len = dir[at];
      if (len == 0) {
        at = (at / disc_tools::kUserSector + 1) * disc_tools::kUserSector;
        continue;
      }
      if (len < 34 || at + len > size) return false;
      std::string rec(reinterpret_cast<const char*>(dir + at + 33), dir[at + 32]);
      rec = rec.substr(0, rec.find(';'));
      if (rec == name) {
        lba = le32(dir + at + 2);
        size = le32(dir + at + 10);
        found = true;
      }
      at += len;
    }
    if (!found) return false;
  }
  return true;
}

int cmd_image(int argc, char** argv) {
  if (argc < 5) return fail("usage: image <in.iso> <out.bin> <out.cue> [--xa <iso-path>=<in.wav>]...");
  std::vector<uint8_t> iso;
  if (!disc_tools::read_file(argv[2], iso)) return fail(std::string("cannot read ") + argv[2]);
  if (iso.size() % disc_tools::kUserSector != 0) return fail("input is not whole 2048-byte sectors");
  std::vector<uint8_t> raw = disc_tools::raw_from_iso(iso, false);
  for (int i = 5; i < argc; ++i) {
    std::string arg = argv[i];
    size_t eq = i + 1 < argc ? std::string(argv[i + 1]).find('=') : std::string::npos;
    if (arg != "--xa" || eq == std::string::npos) return fail("bad argument " + arg);
    std::string spec = argv[++i], name = spec.substr(0, eq), wav = spec.substr(eq + 1);
    disc_tools::XaSource src;
    std::string error;
    if (!disc_tools::read_xa_wav(wav, src, error)) return fail(error);
    uint32_t lba = 0, size = 0;
    if (!iso_find(iso, name, lba, size)) return fail("no file " + name + " in " + argv[2]);
    const uint32_t sectors = disc_tools::xa_sector_count(src);
    if (size != sectors * disc_tools::kUserSector) return fail(name + " is not the placeholder of " + wav);
    std::vector<uint8_t> xa = disc_tools::xa_file_sectors(src, lba);
    std::memcpy(raw.data() + size_t(lba) * disc_tools::kRawSector, xa.data(), xa.size());
  }
  std::string bin = argv[3], base = bin.substr(bin.find_last_of('/') + 1);
  std::string cue = "FILE \"" + base + "\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
  if (!disc_tools::write_file(bin, raw)) return fail("cannot write " + bin);
  if (!disc_tools::write_file(argv[4], std::vector<uint8_t>(cue.begin(), cue.end())))
    return fail(std::string("cannot write ") + argv[4]);
  return 0;
}

int cmd_indexed(int argc, char** argv) {
  if (argc < 4) return fail("usage: indexed <out.bin> <out.cue> [options]");
  disc_tools::IndexedImageOptions options;
  for (int i = 4; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--no-sentinel") {
      options.no_sentinel = true;
    } else if (arg == "--small-files") {
      options.small_files = true;
    } else if (arg == "--embedded" && has_value) {
      const std::string v = argv[++i];
      if (v == "first") options.embedded = disc_tools::EmbeddedCopy::First;
      else if (v == "none") options.embedded = disc_tools::EmbeddedCopy::None;
      else if (v == "two") options.embedded = disc_tools::EmbeddedCopy::Two;
      else if (v == "twice") options.embedded = disc_tools::EmbeddedCopy::Twice;
      else if (v == "overlap") options.embedded = disc_tools::EmbeddedCopy::Overlap;
      else return fail("bad --embedded " + v);
    } else if (has_value && (arg == "--files" || arg == "--xa-group" || arg == "--form2" || arg == "--sentinel-size" ||
                             arg == "--sectors" || arg == "--carrier")) {
      const long v = std::atol(argv[++i]);
      if (arg == "--files") options.files = uint32_t(v);
      if (arg == "--xa-group") options.xa_group = uint32_t(v);
      if (arg == "--form2") options.form2_sectors = uint32_t(v);
      if (arg == "--sentinel-size") options.sentinel_size = int32_t(v);
      if (arg == "--sectors") options.sectors = uint32_t(v);
      if (arg == "--carrier") options.carrier = uint32_t(v);
    } else {
      return fail("bad argument " + arg);
    }
  }
  std::string error;
  if (!disc_tools::write_indexed_image(options, argv[2], argv[3], error)) return fail(error);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "raw") == 0) return cmd_raw(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "audio") == 0) return cmd_audio(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "chd") == 0) return cmd_chd(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "xa-placeholder") == 0) return cmd_xa_placeholder(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "image") == 0) return cmd_image(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "indexed") == 0) return cmd_indexed(argc, argv);
  return fail("usage: disc_fixture raw|audio|chd|xa-placeholder|image|indexed ...");
}

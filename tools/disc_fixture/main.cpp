// disc_fixture: builds the disc images the tests and benchmarks read.
//   disc_fixture raw <in.iso> <out.bin> [--mode1]
//       turns a 2048-byte-sector image into raw 2352-byte sectors (Mode 2
//       Form 1 by default).
//   disc_fixture audio <out.bin> <sectors>
//       writes CD audio sectors (16-bit stereo little-endian samples).
//   disc_fixture chd <out.chd> [--zlib] [--hunk-frames N] TYPE:FILE[:PREGAP[:PGTYPE]]...
//       writes a CHD of the given tracks; AUDIO tracks are stored big-endian
//       as the container keeps CD audio.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/disc/cd_sector.h"
#include "tools/disc/chd_writer.h"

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

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "raw") == 0) return cmd_raw(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "audio") == 0) return cmd_audio(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "chd") == 0) return cmd_chd(argc, argv);
  return fail("usage: disc_fixture raw|audio|chd ...");
}

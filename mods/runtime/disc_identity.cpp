// Disc identities and image digests (see disc_identity.h). Every failure is
// a false result with a text; the file digest reads 1 MiB blocks into one
// buffer and a read that stops before the end of the file is a failure,
// never a digest of part of the image.
#include "mods/runtime/disc_identity.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "config/input_file.h"
#include "config/text_file.h"
#include "mods/packages/mod_files.h"
#include "mods/runtime/disc_identity_cache.h"
#include "runtime/disc/image/cue_sheet.h"
#include "runtime/disc/image/iso_reader.h"

namespace fs = std::filesystem;

namespace CorvaneV4 {
namespace {

uint64_t s_disc_opens = 0;   // mounted discs opened to be read
uint64_t s_disc_hashes = 0;  // mounted discs read whole for their identity

constexpr size_t kBlockBytes = 1 << 20;

bool fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

void feed_byte(PsxSha256Context& state, uint8_t byte) { psx_sha256_update(&state, &byte, 1); }

// The bytes of a file, up to its end; false when reading stops for another reason.
bool digest_file(const fs::path& file, std::string& digest, std::string* error) {
  std::unique_ptr<FILE, int (*)(FILE*)> in(open_input_stream(file.c_str(), nullptr, InputFileKind::disc_image),
                                           std::fclose);
  if (!in) return fail(error, "cannot fingerprint image: " + file.string());
  std::vector<uint8_t> block(kBlockBytes);
  PsxSha256Context state;
  psx_sha256_init(&state);
  size_t got;
  while ((got = std::fread(block.data(), 1, block.size(), in.get())) > 0) psx_sha256_update(&state, block.data(), got);
  if (std::ferror(in.get()) || !std::feof(in.get()))
    return fail(error, "cannot finish fingerprinting image: " + file.string());
  digest = sha256_final_hex(state);
  return true;
}

// A CHD by its decoded raw sectors.
bool digest_chd(const fs::path& image, std::string& digest, std::string* error) {
  PS1::ISOReader reader;
  if (!reader.Open(image)) return fail(error, "cannot decode image fingerprint: " + image.string());
  PsxSha256Context state;
  psx_sha256_init(&state);
  uint8_t raw[PS1::kRawSectorBytes];
  const uint32_t count = reader.GetSectorCount();
  for (uint32_t lba = 0; lba < count; ++lba) {
    if (!reader.ReadRawSector(lba, raw)) return fail(error, "cannot finish decoding image fingerprint: " + image.string());
    psx_sha256_update(&state, raw, sizeof raw);
  }
  digest = sha256_final_hex(state);
  return true;
}

void skip_blanks(const std::string& line, size_t& at) {
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
}

}  // namespace

std::string sha256_final_hex(PsxSha256Context& state) {
  uint8_t out[32];
  psx_sha256_final(&state, out);
  return mod_hex_bytes(out);
}

void sha256_update_u32(PsxSha256Context& state, uint32_t value) {
  const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  psx_sha256_update(&state, bytes, 4);
}

bool mod_mounted_disc_identity(PS1::ISOReader& reader, std::string& identity, std::string* error) {
  PsxSha256Context state;
  psx_sha256_init(&state);
  static const char kTag[] = "corvane-mounted-disc-v1";
  psx_sha256_update(&state, kTag, sizeof kTag - 1);
  const size_t tracks = reader.TrackCount();
  const uint32_t sectors = reader.GetSectorCount();
  if (tracks == 0 || sectors == 0) return fail(error, "mounted disc has no addressable sectors");
  sha256_update_u32(state, uint32_t(tracks));
  sha256_update_u32(state, sectors);
  for (uint32_t t = 1; t <= tracks; ++t) {
    sha256_update_u32(state, t);
    const uint8_t kind[4] = {uint8_t(reader.TrackIsAudio(int32_t(t)) ? 1 : 0), 0, 0, 0};
    psx_sha256_update(&state, kind, 4);
    sha256_update_u32(state, reader.TrackStartLBA(int32_t(t)));
    sha256_update_u32(state, reader.TrackPregapLBA(int32_t(t)));
  }
  // A sector is fed as the reader delivers it: raw behind 0x01, or as user
  // data behind 0x00, so the two forms of one content differ. Raw sectors
  // are read in runs, which spares a system call per sector.
  constexpr uint32_t kRun = 256;
  std::vector<uint8_t> run(size_t(kRun) * PS1::kRawSectorBytes);
  for (uint32_t lba = 0; lba < sectors;) {
    const uint32_t got = reader.ReadRawSectors(lba, std::min(kRun, sectors - lba), run.data());
    for (uint32_t i = 0; i < got; ++i) {
      feed_byte(state, 1);
      psx_sha256_update(&state, run.data() + size_t(i) * PS1::kRawSectorBytes, PS1::kRawSectorBytes);
    }
    lba += got;
    if (got > 0) continue;
    if (!reader.ReadSector(lba, run.data())) {
      // A damaged image says where and why, naming itself.
      const std::string& why = reader.ReadError();
      return fail(error, why.empty() ? "cannot read mounted disc sector " + std::to_string(lba) +
                                           " while computing its identity"
                                     : "disc read error at sector " + std::to_string(lba) + ": " + why);
    }
    feed_byte(state, 0);
    psx_sha256_update(&state, run.data(), PS1::kUserSectorBytes);
    ++lba;
  }
  const bool sbi = reader.SubQReplacementCount() > 0;
  feed_byte(state, sbi ? 1 : 0);
  if (sbi) {
    uint8_t q[12];
    for (uint32_t lba = 0; lba < sectors; ++lba) {
      bool from_toc = false;
      if (!reader.ReadSubChannelQ(lba, q, &from_toc))
        return fail(error, "cannot read mounted disc subchannel at sector " + std::to_string(lba));
      feed_byte(state, from_toc ? 1 : 0);
      psx_sha256_update(&state, q, sizeof q);
    }
  }
  identity = sha256_final_hex(state);
  return true;
}

uint64_t mod_disc_open_count() { return s_disc_opens; }
uint64_t mod_disc_hash_count() { return s_disc_hashes; }

bool mod_open_mounted_disc(const fs::path& disc, DiscPathResolution& resolution,
                           std::unique_ptr<PS1::ISOReader>& reader, std::string& identity, std::string* error) {
  identity.clear();
  reader.reset();
  resolution = resolve_disc_path(disc);
  if (disc.empty()) return true;
  if (resolution.image.empty()) return fail(error, "cannot resolve mounted disc path");
  ++s_disc_opens;
  const int64_t began = disc_identity_wall_clock_ns();
  auto opened = std::make_unique<PS1::ISOReader>();
  if (!opened->Open(resolution.image)) return fail(error, "cannot open mounted disc: " + resolution.image.string());
  std::vector<DiscFileKey> keys = disc_identity_file_keys(resolution.image, *opened);
  if (!disc_identity_cache_lookup(resolution.image, keys, identity)) {
    ++s_disc_hashes;
    if (!mod_mounted_disc_identity(*opened, identity, error)) return false;
    // Keyed as the files stand after the read, so a change meanwhile misses.
    keys = disc_identity_file_keys(resolution.image, *opened);
    disc_identity_cache_remember(resolution.image, keys, identity, began);
  }
  reader = std::move(opened);
  return true;
}

bool mod_image_digest(const fs::path& image, std::string& digest, std::string* error) {
  digest.clear();
  if (image.empty()) return true;
  const DiscPathResolution resolution = resolve_disc_path(image);
  if (path_has_extension_ci(resolution.image, ".chd")) return digest_chd(resolution.image, digest, error);
  return digest_file(resolution.data_file, digest, error);
}

fs::path mod_stock_image_source(const fs::path& disc, std::string* error) {
  if (!path_has_extension_ci(disc, ".cue")) return disc;
  std::string text;
  if (read_text_file(disc, text) != TextFileRead::ok) {
    fail(error, "cannot open disc CUE: " + disc.string());
    return {};
  }
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // A sheet written with CR LF line ends: the CR is no part of a name.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t at = 0;
    skip_blanks(line, at);
    if (line.size() - at < 4 || ascii_upper(std::string_view(line).substr(at, 4)) != "FILE") continue;
    at += 4;
    skip_blanks(line, at);
    if (at >= line.size()) continue;
    std::string name;
    if (line[at] == '"') {
      const size_t close = line.find('"', at + 1);
      if (close == std::string::npos) continue;
      name = line.substr(at + 1, close - at - 1);
    } else {
      const size_t end = line.find_first_of(" \t", at);
      name = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
    return (disc.parent_path() / name).lexically_normal();
  }
  fail(error, "disc CUE has no source file: " + disc.string());
  return {};
}

bool mod_runtime_compute_disc_sha256(const fs::path& disc, std::string& digest, std::string* error) {
  digest.clear();
  if (disc.empty()) return fail(error, "disc path is empty");
  try {
    DiscPathResolution resolution;
    std::unique_ptr<PS1::ISOReader> reader;
    return mod_open_mounted_disc(disc, resolution, reader, digest, error);
  } catch (const std::exception& e) {
    digest.clear();
    return fail(error, std::string("cannot identify mounted disc: ") + e.what());
  }
}

}  // namespace CorvaneV4

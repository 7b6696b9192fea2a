// Disc image identity (see disc_identity.h). The image is read in 1 MiB
// blocks into one buffer and every byte is hashed; a read that stops before
// the end of the file is a failure, never a digest of part of the image.
#include "mods/runtime/disc_identity.h"

#include <cstdio>
#include <memory>

#include "runtime/core/checksum.h"

namespace CorvaneV4 {
namespace {

constexpr size_t kBlockBytes = 1 << 20;

void set_error(std::string* error, const std::string& text) {
  if (error) *error = text;
}

}  // namespace

bool mod_runtime_compute_disc_sha256(const std::filesystem::path& disc, std::string& digest,
                                     std::string* error) {
  digest.clear();
  if (disc.empty()) {
    set_error(error, "disc path is empty");
    return false;
  }
  std::error_code ec;
  if (std::filesystem::is_directory(disc, ec)) {
    set_error(error, "cannot fingerprint image: " + disc.string());
    return false;
  }
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(disc.c_str(), "rb"), std::fclose);
  if (!file) {
    set_error(error, "cannot fingerprint image: " + disc.string());
    return false;
  }
  std::unique_ptr<unsigned char[]> block(new unsigned char[kBlockBytes]);
  PsxSha256Context ctx;
  psx_sha256_init(&ctx);
  for (;;) {
    const size_t got = std::fread(block.get(), 1, kBlockBytes, file.get());
    psx_sha256_update(&ctx, block.get(), got);
    if (got < kBlockBytes) break;
  }
  if (std::ferror(file.get())) {
    set_error(error, "cannot finish fingerprinting image: " + disc.string());
    return false;
  }
  uint8_t out[32];
  psx_sha256_final(&ctx, out);
  static const char kHex[] = "0123456789abcdef";
  for (uint8_t b : out) {
    digest.push_back(kHex[b >> 4]);
    digest.push_back(kHex[b & 15]);
  }
  return true;
}

}  // namespace CorvaneV4

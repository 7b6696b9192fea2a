// SBI requirement table, file digests and the revision check (see
// sbi_setup.h). A requirement whose digests are empty matches no disc, and a
// file that cannot be hashed matches no digest.
#include "runtime/disc/boot/sbi_setup.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "config/input_file.h"
#include "runtime/core/util/checksum.h"
#include "runtime/disc/image/disc_path.h"
#include "sbi_build_data.h"

namespace fs = std::filesystem;

namespace CorvaneV4 {
namespace {

// Decides whether a disc may be played by comparing file digests with a replaceable table.
// sbi_revision_check takes the data file's size, sbi_find_requirement hashes that file only when
// an entry has the same size, and a hit leads on to the .sbi file beside the image. A fresh
// SbiCheckResult already means a pass, so the returns before a hit let the disc through, and only
// a hit without a matching SBI file blocks it.
constexpr size_t kChunk = 65536;

const SbiRequirement kBuildRequirements[] = {
    {CORVANE_SBI_DATA_SIZE, CORVANE_SBI_DATA_SHA256, CORVANE_SBI_SHA256, CORVANE_SBI_TITLE, CORVANE_SBI_SERIAL},
};
const SbiRequirementTable kBuildTable = {kBuildRequirements, 1};
SbiRequirementTable s_table = kBuildTable;

bool is_regular_file_quiet(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool digest_given(const char* digest) { return digest && *digest; }

}  // namespace

SbiRequirementTable sbi_requirement_table() { return s_table; }

// Copies just the pointer and the count, so the caller's entries must outlive their use here;
// sbi_find_requirement also returns pointers into them.
void sbi_requirement_table_replace(const SbiRequirementTable* table) { s_table = table ? *table : kBuildTable; }

std::string sbi_setup_hash(const fs::path& path) {
  // A FIFO cannot stall the check; only regular files count.
  const int fd = open_input_file(path.c_str()).fd;
  if (fd < 0) return {};
  PsxSha256Context ctx;
  psx_sha256_init(&ctx);
  std::vector<unsigned char> chunk(kChunk);
  bool at_end = false;
  for (;;) {
    ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n > 0) {
      psx_sha256_update(&ctx, chunk.data(), uint64_t(n));
    } else if (n == 0) {
      at_end = true;
      break;
    } else if (errno != EINTR) {
      break;
    }
  }
  ::close(fd);
  // After a read error at_end is still false, and the digest of a partly read file must not be
  // compared.
  if (!at_end) return {};
  uint8_t digest[32];
  psx_sha256_final(&ctx, digest);
  static const char kHex[] = "0123456789abcdef";
  std::string hex(64, '0');
  // High nibble first: a first byte of 0xa5 gives hex[0] = 'a' and hex[1] = '5'.
  for (int i = 0; i < 32; ++i) {
    hex[size_t(2 * i)] = kHex[digest[i] >> 4];
    hex[size_t(2 * i + 1)] = kHex[digest[i] & 15];
  }
  return hex;
}

const SbiRequirement* sbi_find_requirement(const fs::path& data_file, uint64_t size,
                                           const SbiRequirement* requirements, size_t count) {
  std::string digest;
  // Kept apart from digest because an empty digest also means a failed hash; without the flag,
  // each further entry of the same size would read the file again.
  bool hashed = false;
  for (size_t i = 0; i < count; ++i) {
    const SbiRequirement& r = requirements[i];
    if (r.data_file_size != size || !digest_given(r.data_file_sha256)) continue;
    if (!hashed) {
      digest = sbi_setup_hash(data_file);
      hashed = true;
    }
    if (!digest.empty() && digest == r.data_file_sha256) return &r;
  }
  return nullptr;
}

SbiCheckResult sbi_revision_check(const DiscPathResolution& resolution) {
  SbiCheckResult result;
  std::error_code ec;
  const uintmax_t size = fs::file_size(resolution.data_file, ec);
  if (ec) return result;
  const SbiRequirementTable table = sbi_requirement_table();
  const SbiRequirement* r = sbi_find_requirement(resolution.data_file, size, table.entries, table.count);
  if (!r) return result;

  result.required = true;
  // The name comes from the image, not the data file: game.cue with track01.bin looks for
  // game.sbi.
  fs::path sbi = resolution.image;
  sbi.replace_extension(".sbi");
  const bool present = is_regular_file_quiet(sbi);
  // An entry without an SBI digest can't match, so its disc stays blocked.
  if (present && digest_given(r->sbi_sha256) && sbi_setup_hash(sbi) == r->sbi_sha256) return result;

  result.ok = false;
  result.message = std::string(r->title) + " (" + r->serial + ") needs a matching SBI file.\n\n";
  result.message += present ? "The selected disc's SBI file does not match this supported revision.\n\n"
                            : "The SBI file is missing. It contains disc subchannel data required by this revision.\n\n";
  result.message += "Place your lawfully obtained matching SBI file here:\n" + sbi.string() +
                    "\n\nThen select the disc again. Play remains blocked until the file matches.\n"
                    "Setup does not supply or download SBI files.";
  return result;
}

}  // namespace CorvaneV4

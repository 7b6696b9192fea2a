// Whole-file reads and payload checks of the mod package manager. Files are
// opened without waiting and read only when they are regular files
// (input_file.h). The size comes from the look at the open file, so a file
// too large is refused before its bytes are allocated.
#include "mods/packages/mod_files.h"

#include <unistd.h>

#include <cerrno>

#include "config/input_file.h"
#include "mods/packages/mod_error.h"
#include "runtime/core/util/checksum.h"

namespace CorvaneV4 {
namespace {

// Owns a descriptor for one scope, so every early return of the readers below closes it. A
// negative value stands for a failed open and is left alone.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The regular file at `path`, opened for reading with its size; fd -1 with
// the error text.
InputFile open_regular(const std::filesystem::path& path, std::string* error) {
  const InputFile file = open_input_file(path.c_str());
  // The kind is tested first so that a folder gets its own text instead of "cannot open".
  // mod_fail's result is dropped here because callers look at the descriptor.
  if (file.wrong_kind) mod_fail(error, "cannot read " + path.string() + ": not a regular file");
  else if (file.fd < 0) mod_fail(error, "cannot open " + path.string());
  return file;
}

}  // namespace

bool mod_read_file(const std::filesystem::path& path, std::vector<uint8_t>& out, std::string* error) {
  return mod_read_file(path, out, error, kModFileLimit, "archive is too large");
}

bool mod_read_file(const std::filesystem::path& path, std::vector<uint8_t>& out, std::string* error, uint64_t limit,
                   const std::string& too_large) {
  const InputFile opened = open_regular(path, error);
  Fd file{opened.fd};
  if (file.fd < 0) return false;
  // A file of exactly `limit` bytes still passes.
  if (opened.size > limit) return mod_fail(error, too_large);
  out.resize(static_cast<size_t>(opened.size));
  size_t done = 0;
  // One read may deliver less than was asked for, so the loop continues from `done`. An empty file
  // skips it and succeeds. If the file shrank after its size was taken, read returns 0 early and
  // the call fails, with `out` already resized and partly filled.
  while (done < out.size()) {
    const ssize_t got = ::read(file.fd, out.data() + done, out.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return mod_fail(error, "cannot read " + path.string());
    done += static_cast<size_t>(got);
  }
  return true;
}

bool mod_write_all(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as failure, since retrying it could loop forever.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string mod_hex_bytes(std::span<const uint8_t> bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const uint8_t b : bytes) {
    // The high half comes first: 0xA7 gives "a7".
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

std::string mod_sha256_hex(std::span<const uint8_t> bytes) {
  uint8_t digest[32];
  psx_sha256_compute(bytes.data(), bytes.size(), digest);
  return mod_hex_bytes(digest);
}

bool mod_file_matches(const std::filesystem::path& path, uint64_t size, const std::string& sha256,
                      std::string* error) {
  Fd file{open_regular(path, error).fd};
  if (file.fd < 0) return false;
  constexpr size_t kPiece = 1048576;
  std::vector<uint8_t> piece(kPiece);
  PsxSha256Context sha;
  psx_sha256_init(&sha);
  uint64_t total = 0;
  for (;;) {
    const ssize_t got = ::read(file.fd, piece.data(), kPiece);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return mod_fail(error, "cannot read " + path.string());
    if (got == 0) break;
    total += static_cast<uint64_t>(got);
    // Also bounds the work on a file that keeps growing while it is read.
    if (total > size) return false;
    psx_sha256_update(&sha, piece.data(), static_cast<uint64_t>(got));
  }
  uint8_t digest[32];
  psx_sha256_final(&sha, digest);
  // The total catches a file that ended short. The digest is compared as text, so an uppercase
  // `sha256` never matches.
  return total == size && mod_hex_bytes(digest) == sha256;
}

bool mod_path_inside(const std::filesystem::path& root, const std::filesystem::path& file) {
  std::error_code ec;
  // canonical needs an existing path; the error_code form turns a failure into false instead of an
  // exception.
  const std::filesystem::path real_root = std::filesystem::canonical(root, ec);
  if (ec) return false;
  const std::filesystem::path real_file = std::filesystem::canonical(file, ec);
  if (ec) return false;
  // Both paths are absolute and link-free here, so comparing components is enough. For root /m/a,
  // the file /m/ab/x gives "../ab/x" and is refused, though a plain text prefix test would accept
  // it. The root itself gives "." and counts as inside.
  const std::filesystem::path inside = real_file.lexically_relative(real_root);
  return !inside.empty() && *inside.begin() != "..";
}

bool mod_file_inside(const std::filesystem::path& root, const std::filesystem::path& file) {
  std::error_code ec;
  return mod_path_inside(root, file) && std::filesystem::is_regular_file(file, ec);
}

}  // namespace CorvaneV4

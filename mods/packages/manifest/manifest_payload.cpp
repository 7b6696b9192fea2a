// Payload files of content entries: resolved and kept inside the package,
// read whole and hashed once per manifest read however many entries name
// them, checked against their digest and dropped.
#include <system_error>

#include "mods/packages/manifest/manifest_sections.h"
#include "mods/packages/mod_checks.h"
#include "mods/packages/mod_files.h"

namespace CorvaneV4::manifest {

bool sha256_text(const std::string& text) { return text.size() == 64 && mod_is_lower_hex64(text.c_str()); }

const FileDigest* package_file(const Input& in, const ModPackage& package, const std::filesystem::path& file,
                               const std::string& escapes, std::string& error) {
  // The text of the path was checked; a symbolic link in the package could
  // still lead anywhere the program may read, a FIFO among them.
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(file, ec);
  if (ec) {
    error = "cannot open " + file.string();
    return nullptr;
  }
  if (!mod_path_inside(package.root, real)) {
    error = escapes;
    return nullptr;
  }
  const auto known = in.files->find(real.string());
  if (known != in.files->end()) return &known->second;
  ModBytes bytes;
  if (!mod_read_file(file, bytes, &error)) return nullptr;
  return &in.files->emplace(real.string(), FileDigest{bytes.size(), mod_sha256_hex(bytes)}).first->second;
}

uint64_t payload_size(const Input& in, const ModPackage& package, const std::filesystem::path& file,
                      const std::string& sha256, const std::string& word, const std::string& escapes) {
  std::string error;
  const FileDigest* digest = package_file(in, package, file, escapes, error);
  if (!digest) fail(error);
  if (digest->size == 0) fail(word + " payload is empty");
  if (digest->sha256 != sha256) fail(word + " payload checksum failed");
  return digest->size;
}

void require_exact_target_discs(const ModPackage& package, const char* message) {
  for (const ModTarget& target : package.targets)
    if (!sha256_text(target.disc_sha256)) fail(message);
}

}  // namespace CorvaneV4::manifest

// Payload files of content entries: read whole, kept inside the package,
// checked against their digest and dropped.
#include "mods/packages/manifest/manifest_sections.h"
#include "mods/packages/mod_checks.h"
#include "mods/packages/mod_files.h"

namespace CorvaneV4::manifest {

bool sha256_text(const std::string& text) { return text.size() == 64 && mod_is_lower_hex64(text.c_str()); }

uint64_t payload_size(const ModPackage& package, const std::filesystem::path& file, const std::string& sha256,
                      const std::string& word, const char* escapes) {
  ModBytes bytes;
  std::string error;
  if (!mod_read_file(file, bytes, &error)) fail(error);
  // The text of the path was checked; a symbolic link in the package could
  // still lead anywhere the program may read.
  if (!mod_file_inside(package.root, file)) fail(escapes);
  if (bytes.empty()) fail(word + " payload is empty");
  if (mod_sha256_hex(bytes) != sha256) fail(word + " payload checksum failed");
  return bytes.size();
}

void require_exact_target_discs(const ModPackage& package, const char* message) {
  for (const ModTarget& target : package.targets)
    if (!sha256_text(target.disc_sha256)) fail(message);
}

}  // namespace CorvaneV4::manifest

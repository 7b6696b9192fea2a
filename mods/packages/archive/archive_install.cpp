// Inspection and installation of package archives.
//
// Both read the archive whole, list it, and unpack it into a folder of their
// own under root/.staging: "inspect-<monotonic nanoseconds>" for a look,
// "install-<CRC-32 of the archive>" for an installation, so two archives never
// share one and a leftover of an interrupted installation is found again (and
// left for the player to remove). Every clean-up removes a folder with all it
// holds and ignores its own failure.
//
// Native code and trust. Nothing in the package manager loads or runs any
// file of a package; the mod runtime loads only the native modules that an ok
// plan lists. The rules that decide what reaches such a plan:
//  1. An archive whose manifest declares native modules reaches the installed
//     tree only when the trusted digest the caller passes equals, byte for
//     byte (case matters, nothing trimmed), the SHA-256 of the archive bytes
//     this call read. Any archive given with a trusted digest is refused
//     unless that digest is its own, native code or not: the player trusted
//     the archive they were shown, and a file replaced since is another one.
//     The digest is tested on the one read that installs, before anything is
//     unpacked; until the publishing rename nothing is written under
//     installed/ but the empty parent folder the rename needs.
//  2. After publishing, the native digest of the manifest read again from
//     the published folder (not the archive digest) becomes the trust record
//     of (id, version) and is saved at once; a failed save puts the old
//     record back (or removes the new one) and removes the published folder.
//  3. Every resolution reads the manifest of a package with native modules
//     again and takes none of its modules unless the fresh native digest
//     equals both the catalogued one and the trust record
//     (resolve/resolve_content.cpp); its message makes the plan not ok, so
//     nothing of that plan is applied.
#include <time.h>

#include <system_error>

#include "mods/packages/archive/zip_reader.h"
#include "mods/packages/mod_error.h"
#include "mods/packages/mod_files.h"
#include "mods/packages/mod_package_manager.h"
#include "runtime/core/util/checksum.h"

namespace CorvaneV4 {

namespace fs = std::filesystem;

namespace {

struct Archive {
  std::vector<uint8_t> bytes;
  std::vector<ModZipEntry> entries;
};

bool read_archive(const fs::path& path, Archive& out, std::string* error) {
  return mod_read_file(path, out.bytes, error) && mod_zip_read_directory(out.bytes, out.entries, error);
}

void remove_folder(const fs::path& folder) {
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

// Anything there, a dangling link included. A path whose status cannot be
// read for another reason than its absence counts as present: the caller
// then refuses rather than overwrites.
bool present(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec) return ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory;
  return status.type() != fs::file_type::not_found;
}

uint64_t monotonic_nanoseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

bool has_root_manifest(const std::vector<ModZipEntry>& entries) {
  for (const ModZipEntry& e : entries)
    if (e.name == "manifest.toml" && !e.is_directory) return true;
  return false;
}

// A manifest read in a staging folder, its texts naming files of the
// archive the player chose, not of the staging folder that is gone when the
// player reads them: "<archive>: <entry>: ...".
bool read_staged_manifest(const fs::path& archive, const fs::path& staging, ModPackage& out, std::string* error) {
  std::string text;
  if (ModPackageManager::read_manifest(staging / "manifest.toml", out, &text)) return true;
  const std::string inside = staging.string() + "/";
  for (size_t at = text.find(inside); at != std::string::npos; at = text.find(inside, at))
    text.erase(at, inside.size());
  return mod_fail(error, archive.string() + ": " + text);
}

// The target lies inside `folder` once both are normalised. The version text
// is the manifest reader's, which refuses '/'; this keeps the rename inside
// the installed tree whatever a version may hold.
bool stays_inside(const fs::path& folder, const fs::path& target) {
  const fs::path inside = target.lexically_normal().lexically_relative(folder.lexically_normal());
  return !inside.empty() && *inside.begin() != ".." && *inside.begin() != ".";
}

}  // namespace

bool ModPackageManager::inspect_archive(const fs::path& archive, ModArchiveInspection& out, std::string* error) const {
  out = ModArchiveInspection{};
  Archive a;
  if (!read_archive(archive, a, error)) return false;
  const fs::path staging_root = root / ".staging";
  std::error_code ec;
  fs::create_directories(staging_root, ec);
  if (ec) return mod_fail(error, "cannot create inspection staging directory");
  const fs::path staging = staging_root / ("inspect-" + std::to_string(monotonic_nanoseconds()));
  if (present(staging)) return mod_fail(error, "inspection staging path exists");
  if (!mod_zip_extract(a.bytes, a.entries, staging, error)) {
    remove_folder(staging);
    return false;
  }
  ModPackage package;
  const bool read = read_staged_manifest(archive, staging, package, error);
  remove_folder(staging);
  if (!read) return false;
  out.id = package.id;
  out.version = package.version;
  out.name = package.name;
  out.author = package.author;
  out.has_native_code = !package.native_modules.empty();
  out.archive_sha256 = mod_sha256_hex(a.bytes);
  return true;
}

bool ModPackageManager::install_archive(const fs::path& archive, std::string* id_out, std::string* version_out,
                                        std::string* error, const std::string& trusted_sha256) {
  Archive a;
  if (!read_archive(archive, a, error)) return false;
  // Rule 1 of the comment above, on the bytes this call installs.
  if (!trusted_sha256.empty() && trusted_sha256 != mod_sha256_hex(a.bytes))
    return mod_fail(error, "the archive changed after it was inspected; install it again to review it");
  if (!has_root_manifest(a.entries)) return mod_fail(error, "archive root does not contain manifest.toml");
  const fs::path staging_root = root / ".staging";
  std::error_code ec;
  fs::create_directories(staging_root, ec);
  if (ec) return mod_fail(error, "cannot create install staging root: " + ec.message());
  const fs::path staging =
      staging_root / ("install-" + std::to_string(crc32_compute(a.bytes.data(), a.bytes.size())));
  if (present(staging)) return mod_fail(error, "install staging path already exists; remove " + staging.string());
  const auto give_up = [&](const fs::path& folder, std::string text) {
    remove_folder(folder);
    return mod_fail(error, std::move(text));
  };
  if (!mod_zip_extract(a.bytes, a.entries, staging, error)) {
    remove_folder(staging);
    return false;
  }
  ModPackage staged;
  if (!read_staged_manifest(archive, staging, staged, error)) {
    remove_folder(staging);
    return false;
  }

  // Native code needs that trust: a digest given, and so equal to the one above.
  const bool native = !staged.native_modules.empty();
  if (native && trusted_sha256.empty())
    return give_up(staging, "native code requires explicit trust for this exact archive");

  const fs::path id_folder = installed_root() / staged.id;
  const fs::path target = id_folder / staged.version;
  if (!stays_inside(id_folder, target))
    return give_up(staging, "cannot publish installed package: package path leaves the installed folder");
  if (present(target)) return give_up(staging, "package version is already installed");
  const bool made_id_folder = !present(id_folder);
  fs::create_directories(id_folder, ec);
  if (ec) return give_up(staging, "cannot create package directory: " + ec.message());
  // An id folder this call made goes again when nothing stays published in it.
  const auto drop_id_folder = [&] {
    std::error_code ignored;
    if (made_id_folder) fs::remove(id_folder, ignored);
  };
  fs::rename(staging, target, ec);
  if (ec) {
    drop_id_folder();
    return give_up(staging, "cannot publish installed package: " + ec.message());
  }

  ModPackage published;
  if (!read_manifest(target / "manifest.toml", published, error)) {
    remove_folder(target);
    drop_id_folder();
    return false;
  }
  // Rule 2: the published package's native digest becomes its trust record.
  if (native) {
    const std::pair<std::string, std::string> key{published.id, published.version};
    const auto old = native_trust.find(key);
    const std::string previous = old == native_trust.end() ? std::string() : old->second;
    native_trust[key] = published.native_digest;
    if (!save_state(error)) {
      if (previous.empty()) native_trust.erase(key);
      else native_trust[key] = previous;
      remove_folder(target);
      drop_id_folder();
      return false;
    }
  }
  published.origin = ModPackageOrigin::Installed;
  if (id_out) *id_out = published.id;
  if (version_out) *version_out = published.version;
  catalogue[published.id][published.version] = std::move(published);
  return true;
}

}  // namespace CorvaneV4

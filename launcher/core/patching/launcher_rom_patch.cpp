// ROM patching of the launcher model (see launcher_rom_patch.h). A failed
// prepare changes nothing but the status text; the cache file is written
// beside its final name and renamed into place, so a reader never sees a
// partial image.
#include "launcher/core/patching/launcher_rom_patch.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "launcher/core/patching/launcher_checksums.h"
#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_image.h"
#include "launcher/core/patching/rom_patch.h"

namespace {

// A file name's extension (from its last '.', at most 12 characters) and
// the name before it; without one the whole name and "".
void split_name(const char* name, std::string* base, std::string* ext) {
  // "Foo.bin" gives "Foo" and ".bin". In "v1.2 final edition" the part from the dot has 16
  // characters, so it counts as part of the name. A name such as ".bin" leaves the base empty.
  const char* dot = strrchr(name, '.');
  if (dot && strlen(dot) <= 12) {
    base->assign(name, size_t(dot - name));
    ext->assign(dot);
  } else {
    base->assign(name);
    ext->clear();
  }
}

void status(LauncherModel* m, const char* text) {
  launcher_copy_text(m->rom_patch_status, sizeof m->rom_patch_status, text);
}

// Owns a block from malloc and frees it on each way out of the scope. A copy would free the same
// block twice, so pass it by reference.
struct Buffer {
  uint8_t* data = nullptr;
  size_t size = 0;
  ~Buffer() { free(data); }
  bool read(const char* path) { return launcher_read_whole_file(path, &data, &size) != 0; }
};

// Writes data to path.tmp and renames it over path; the failure's status
// text, or null.
const char* publish(const std::string& path, const Buffer& data) {
  const std::string tmp = path + ".tmp";
  FILE* f = fopen(tmp.c_str(), "wb");
  bool written = f && fwrite(data.data, 1, data.size, f) == data.size;
  // The file is closed even after a short write, and the result of fclose counts because buffered
  // data may fail only then.
  if (f) written = fclose(f) == 0 && written;
  if (!written) {
    remove(tmp.c_str());
    return "Could not write the patched-ROM cache.";
  }
  // On some platforms rename refuses to replace an existing file, so the old one is removed first,
  // once the new one is complete.
  remove(path.c_str());
  if (rename(tmp.c_str(), path.c_str()) != 0) {
    remove(tmp.c_str());
    return "Could not publish the patched-ROM cache.";
  }
  return nullptr;
}

}  // namespace

void launcher_model_set_rom_patch(LauncherModel* m, const char* path) {
  if (!m || !m->rom_patch_supported) return;
  ValethLauncherCSettings& s = m->settings_block;
  launcher_copy_text(s.rom_patch_path, sizeof s.rom_patch_path, path);
  s.rom_patch_enabled = s.rom_patch_present = s.rom_patch_path[0] != '\0';
  // The prepared image belonged to the previous patch, so its path and digest are dropped until
  // the next prepare.
  m->patched_rom_path[0] = m->patched_rom_sha1[0] = m->rom_patch_status[0] = '\0';
}

void launcher_model_clear_rom_patch(LauncherModel* m) {
  if (!m) return;
  ValethLauncherCSettings& s = m->settings_block;
  s.rom_patch_enabled = s.rom_patch_present = 0;
  s.rom_patch_path[0] = s.rom_patch_source[0] = s.rom_patch_sha1[0] = s.rom_patch_crc[0] = '\0';
  m->patched_rom_sha1[0] = m->patched_rom_path[0] = m->rom_patch_status[0] = '\0';
}

void launcher_model_toggle_rom_patch(LauncherModel* m) {
  if (!m || !m->rom_patch_supported) return;
  ValethLauncherCSettings& s = m->settings_block;
  if (s.rom_patch_path[0]) {
    // Either change makes the last prepared image out of date, so its path and digest are cleared
    // here as well.
    s.rom_patch_enabled = !s.rom_patch_enabled;
    m->patched_rom_path[0] = m->patched_rom_sha1[0] = '\0';
  } else {
    s.rom_patch_enabled = 0;
    status(m, "Select a patch file first.");
  }
}

// Returns 1 when the launch may go on, with or without a patch, and 0 when an enabled patch could
// not be prepared, with the reason in the status text.
int launcher_model_prepare_rom_patch(LauncherModel* m) {
  if (!m) return 1;
  ValethLauncherCSettings& s = m->settings_block;
  if (!m->rom_patch_supported || !s.rom_patch_enabled) {
    // Without a patch the disc itself is the source, and empty digests show that no patched image
    // is in use.
    m->patched_rom_path[0] = m->patched_rom_sha1[0] = '\0';
    launcher_copy_text(s.rom_patch_source, sizeof s.rom_patch_source, m->disc_path);
    s.rom_patch_sha1[0] = s.rom_patch_crc[0] = '\0';
    return 1;
  }
  std::string base, ext;
  split_name(launcher_file_name(m->disc_path), &base, &ext);
  // A patch is applied only to a verified source. The base name must not be empty either, as it
  // starts the cache file's name.
  if (!launcher_model_rom_verified(m) || base.empty()) {
    status(m, "The source ROM must verify before applying a patch.");
    return 0;
  }
  if (!s.rom_patch_path[0] || !m->rom_patch_cache_dir || !m->rom_patch_cache_dir[0]) {
    status(m, "Patch file or cache directory is unavailable.");
    return 0;
  }
  Buffer image, patch, output;
  if (!image.read(m->disc_path) || !patch.read(s.rom_patch_path)) {
    status(m, "Could not read the source ROM or patch file.");
    return 0;
  }
  if (!rom_patch_apply(image.data, image.size, patch.data, patch.size, &output.data, &output.size)) {
    status(m, "Patch rejected: wrong source, invalid data, or checksum failure.");
    return 0;
  }
  uint8_t digest[20];
  char patch_sha1[41], output_sha1[41];
  // The patch's digest goes into the cache file's name, while the output's digest identifies the
  // result and is checked against the expected one.
  valethui_sha1_compute(patch.data, patch.size, digest);
  valethui_sha1_hex(digest, patch_sha1);
  valethui_sha1_compute(output.data, output.size, digest);
  valethui_sha1_hex(digest, output_sha1);
  const char* expected = m->rom_patch_expected_sha1;
  // An absent or empty expected digest accepts any output. Case is ignored because the digest
  // computed here is in lower case, while the expected one may not be.
  if (expected && expected[0] && !launcher_name_equals_nocase(expected, output_sha1)) {
    status(m, "This executable was built for a different patch release.");
    return 0;
  }
  char crc[9];
  snprintf(crc, sizeof crc, "%08x", valethui_crc32_compute(output.data, output.size));

  const std::string dir = m->rom_patch_cache_dir;
  const bool separated = dir.back() == '/' || dir.back() == '\\';
  // "Foo.bin" with the cache directory "/cache" becomes "/cache/Foo-", the 40 digits of the
  // patch's SHA-1 and ".bin". Two patches for one disc therefore get separate files.
  const std::string path = dir + (separated ? "" : "/") + base + "-" + patch_sha1 + (ext.empty() ? ".rom" : ext);
  // A path of 511 characters passes and one of 512 is refused, before anything is written.
  if (path.size() >= 512) {
    status(m, "The patched-ROM cache path is too long.");
    return 0;
  }
  if (const char* failure = publish(path, output)) {
    status(m, failure);
    return 0;
  }
  // The results are recorded only after the file is in place, so they do not name an image that
  // failed to be written.
  launcher_copy_text(m->patched_rom_path, sizeof m->patched_rom_path, path.c_str());
  launcher_copy_text(m->patched_rom_sha1, sizeof m->patched_rom_sha1, output_sha1);
  launcher_copy_text(s.rom_patch_sha1, sizeof s.rom_patch_sha1, output_sha1);
  launcher_copy_text(s.rom_patch_crc, sizeof s.rom_patch_crc, crc);
  launcher_copy_text(s.rom_patch_source, sizeof s.rom_patch_source, m->disc_path);
  status(m, "Patch prepared and checksum-verified.");
  return 1;
}

// Writes a patched copy beside the disc image and makes it the current ROM. A failure before that
// leaves the prompt pending and the current ROM selected.
void launcher_model_apply_msu1_patch(LauncherModel* m) {
  if (!m || !m->msu1_prompt_pending || !m->disc_loaded || !m->msu1_patch_path || !m->msu1_patch_path[0]) return;
  Buffer image, patch, output;
  if (!image.read(m->disc_path) || !patch.read(m->msu1_patch_path)) return;
  if (!ips_apply(image.data, image.size, patch.data, patch.size, &output.data, &output.size)) {
    fprintf(stderr, "launcher: IPS patch failed (%s)\n", m->msu1_patch_path);
    return;
  }
  const char* name = launcher_file_name(m->disc_path);
  const char* dot = strrchr(name, '.');
  // The folder part keeps its separator, so "/roms/Game.sfc" splits into 6 and 4 characters and
  // becomes "/roms/Game.msu1.sfc". A name without a dot just gains ".msu1".
  const int folder = int(name - m->disc_path);
  const int stem = dot ? int(dot - name) : int(strlen(name));
  char path[600];
  snprintf(path, sizeof path, "%.*s%.*s.msu1%s", folder, m->disc_path, stem, name, dot ? dot : "");
  FILE* f = fopen(path, "wb");
  if (!f) {
    fprintf(stderr, "launcher: cannot write %s\n", path);
    return;
  }
  const bool whole = fwrite(output.data, 1, output.size, f) == output.size;
  // fclose stands first in the test so that the file is closed after a short write too.
  if (fclose(f) != 0 || !whole) {
    fprintf(stderr, "launcher: short write to %s\n", path);
    return;
  }
  fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", path);
  m->msu1_prompt_handled = 1;
  launcher_model_set_rom(m, path);
}

// Declining settles the prompt without touching the disc. Without a pending prompt nothing
// changes, so it is not marked as handled too early.
void launcher_model_skip_msu1_patch(LauncherModel* m) {
  if (!m || !m->msu1_prompt_pending) return;
  m->msu1_prompt_pending = 0;
  m->msu1_prompt_handled = 1;
}

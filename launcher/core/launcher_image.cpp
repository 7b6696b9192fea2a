// Choosing the game image (see launcher_image.h). The image state changes
// only through launcher_model_set_rom; the discs' own paths through
// launcher_model_set_disc_path, the sibling fill and an image that lands in
// the set without matching one of its discs.
#include "launcher/core/launcher_image.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "config/input_file.h"
#include "launcher/core/patching/launcher_checksums.h"
#include "launcher/core/launcher_files.h"

#ifndef CORVANE_LAUNCHER_DEFAULT_SERIAL
// The serial shown when neither the host's disc check nor the profile's image hook gives a
// verdict; a build may define its own.
#define CORVANE_LAUNCHER_DEFAULT_SERIAL "CRVN-00000"
#endif

namespace {

constexpr const char* kSbiFirst = "Select a supported disc first, then select its matching SBI file.";

// The accessors below call this before indexing discs, disc_paths or disc_labels, so a null model
// or a row outside the set gives their empty answer.
bool in_set(const LauncherModel* m, int index) { return m && index >= 0 && index < m->disc_count; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The bytes a cartridge image is hashed over: without an iNES header of 16
// bytes, else without a copier header of 512; an image of 16 bytes or less
// whole.
void hash_window(const uint8_t* data, size_t size, size_t* skip) {
  *skip = 0;
  // Leaves at least one byte after a 16-byte header and keeps the 4-byte compare inside the
  // buffer.
  if (size <= 16) return;
  // The iNES mark wins over the size test. A file of 524,800 bytes without it is 512 * 1024 + 512,
  // so 512 bytes are skipped and 524,288 are hashed.
  if (memcmp(data, "NES\x1A", 4) == 0) *skip = 16;
  else if (size % 1024 == 512) *skip = 512;
}

// Relies on check_size having cleared the match flags and image_sha1: a file that can't be read
// returns early and leaves them at "no match".
void check_cartridge(LauncherModel* m) {
  uint8_t* data = nullptr;
  size_t size = 0;
  if (!launcher_read_whole_file(m->disc_path, &data, &size)) return;
  size_t skip = 0;
  hash_window(data, size, &skip);
  const uint8_t* bytes = data + skip;
  const size_t length = size - skip;
  m->crc_matched = m->expected_crc_present && valethui_crc32_compute(bytes, length) == m->expected_crc;
  if (m->known_sha256 && m->known_sha256_count > 0) {
    uint8_t digest[32];
    valethui_sha256_compute(bytes, length, digest);
    // The flag doubles as the loop's stop, so a 1 left from an earlier image would skip every
    // compare; check_size resets it first.
    for (uint64_t i = 0; i < m->known_sha256_count && !m->sha256_matched; ++i)
      m->sha256_matched = memcmp(digest, m->known_sha256[i], sizeof digest) == 0;
  }
  if (m->known_sha1 && m->known_sha1_count > 0) {
    uint8_t digest[20];
    valethui_sha1_compute(bytes, length, digest);
    // The hex text is stored only when the host lists SHA-1 values; otherwise image_sha1 stays
    // empty.
    valethui_sha1_hex(digest, m->image_sha1);
    for (uint64_t i = 0; i < m->known_sha1_count && !m->sha1_matched; ++i) {
      const char* want = m->known_sha1[i];
      // Null entries and texts that aren't 40 characters long are passed over; the compare ignores
      // case, so the host may list either form.
      m->sha1_matched = want && strlen(want) == 40 && launcher_name_equals_nocase(want, m->image_sha1);
    }
  }
  free(data);
}

// Clears the results of the previous image before any return, so an unloaded or unreadable image
// never keeps old matches.
void check_size(LauncherModel* m) {
  m->size_text[0] = m->image_sha1[0] = '\0';
  m->crc_matched = m->sha256_matched = m->sha1_matched = 0;
  if (!m->disc_loaded) return;
  const long size = long(CorvaneV4::probe_input_file(m->disc_path, CorvaneV4::InputFileKind::disc_image).size);
  if (size <= 0) {
    launcher_copy_text(m->size_text, sizeof m->size_text, "--");
    return;
  }
  // 131,072 bytes are one Mbit, and the division rounds down: 4,194,304 bytes give "4.00 MB (32
  // Mbit)".
  snprintf(m->size_text, sizeof m->size_text, "%.2f MB (%ld Mbit)", double(size) / 1048576.0, size / 131072);
  // Only media kind 0 is hashed here; kind 1 gets its verdict from judge_disc.
  if (m->platform_info && m->platform_info->media_kind == 0) check_cartridge(m);
}

// The selected row follows the image: a disc whose path or stem matches it;
// an image that matches none becomes the selected disc's own path.
void follow_disc_set(LauncherModel* m) {
  ValethLauncherCSettings& s = m->settings_block;
  if (m->disc_count <= 0) {
    m->disc_selected = -1;
    s.selected_disc = 0;
    return;
  }
  // Must come before the match: the selected row is used below as an index into disc_paths.
  if (m->disc_selected < 0 || m->disc_selected >= m->disc_count) m->disc_selected = 0;
  if (m->disc_path[0]) {
    char stem[128], disc_stem[128];
    launcher_stem_lower(m->disc_path, stem, sizeof stem);
    int match = -1;
    for (int i = 0; i < m->disc_count && match < 0; ++i) {
      const char* path = launcher_model_disc_path(m, i);
      launcher_stem_lower(path, disc_stem, sizeof disc_stem);
      // The lowest matching row wins. The stem lets the same image in another folder or with
      // another extension select its row without changing that row's path. The path[0] test keeps
      // a row without an image from matching on an empty stem.
      if (strcmp(path, m->disc_path) == 0 || (path[0] && strcmp(stem, disc_stem) == 0)) match = i;
    }
    if (match >= 0) {
      m->disc_selected = match;
    } else if (m->disc_loaded) {
      launcher_copy_text(m->disc_paths[m->disc_selected], sizeof m->disc_paths[0], m->disc_path);
      launcher_save_disc_list(m);
    }
  }
  // The settings hold the disc's number, not its row: row 1 is normally stored as 2, and 0 stands
  // for no set.
  s.selected_disc = launcher_model_disc_number(m, m->disc_selected);
}

template <size_t N>
void copy_field(char (&out)[N], const char (&in)[N]) {
  // Stops at N - 1, so a host text that fills its whole field without a NUL is cut instead of read
  // past its end.
  size_t n = 0;
  while (n < N - 1 && in[n]) ++n;
  memcpy(out, in, n);
  out[n] = '\0';
}

// Asks in a fixed order: the host's check, then the profile's image hook, then default values. The
// verdict is zeroed first, so nothing of the last image shows when no source answers.
void judge_disc(LauncherModel* m) {
  memset(&m->verdict, 0, sizeof m->verdict);
  const LauncherPlatformProfile* profile = m->platform_info;
  if (!profile || profile->media_kind != 1) return;
  if (m->disc_check && m->disc_loaded) {
    // The host fills a scratch record, so a check that returns 0 after writing some fields leaves
    // the model's verdict untouched.
    ValethLauncherCDiscCheck scratch;
    memset(&scratch, 0, sizeof scratch);
    if (m->disc_check(m->disc_path, &scratch, profile, 0)) {
      ValethLauncherCDiscCheck& v = m->verdict;
      copy_field(v.serial, scratch.serial);
      copy_field(v.region, scratch.region);
      v.iso_header = scratch.iso_header != 0;
      v.verdict = scratch.verdict;
      v.track_count = scratch.track_count;
      v.netplay_match = scratch.netplay_match;
      copy_field(v.toc_fingerprint, scratch.toc_fingerprint);
      copy_field(v.netplay_note, scratch.netplay_note);
      v.sbi_status = scratch.sbi_status;
      return;
    }
  }
  // Comes before the disc_loaded test, so the hook is also asked when no image is chosen.
  if (profile->image_hook && profile->image_hook(m, &m->verdict, profile)) return;
  if (!m->disc_loaded) return;
  ValethLauncherCDiscCheck& v = m->verdict;
  // These are defaults, not values read from the image. The region is the subtitle cut to 7
  // characters, which fills the 8-byte field with its NUL.
  launcher_copy_text(v.serial, sizeof v.serial, CORVANE_LAUNCHER_DEFAULT_SERIAL);
  snprintf(v.region, sizeof v.region, "%.7s", m->subtitle && m->subtitle[0] ? m->subtitle : "NTSC-U");
  v.iso_header = 1;
  v.verdict = VALETH_DISC_VERIFIED;
}

// The SBI import: (image, SBI) to the host, the path it answers into out.
bool import_sbi(LauncherModel* m, const char* image, const char* sbi, char (&out)[512]) {
  // Emptied first, so a refused import leaves "" in out. The reason goes to setup_error: the fixed
  // text without an image or importer, else whatever the host writes.
  out[0] = '\0';
  if (!image || !*image || !m->sbi_import) {
    launcher_copy_text(m->setup_error, sizeof m->setup_error, kSbiFirst);
    return false;
  }
  return m->sbi_import(image, sbi, out, sizeof out, m->setup_error, sizeof m->setup_error) != 0;
}

// Replaces every "<word><sep><from>" not followed by a digit (the word in any
// letter case, as it stands) by "<word><sep><to>"; the number of
// replacements.
int replace_disc_number(const std::string& path, const char* word, const char* sep, int from, int to,
                        std::string* out) {
  char number[16], replacement[16];
  snprintf(number, sizeof number, "%d", from);
  snprintf(replacement, sizeof replacement, "%d", to);
  const size_t word_length = strlen(word), sep_length = strlen(sep), number_length = strlen(number);
  int count = 0;
  out->clear();
  for (size_t i = 0; i < path.size();) {
    // The length test must come first; it keeps path[i + k] and both compares within the text.
    bool hit = i + word_length + sep_length + number_length <= path.size();
    for (size_t k = 0; hit && k < word_length; ++k) hit = lower(path[i + k]) == word[k];
    hit = hit && path.compare(i + word_length, sep_length, sep) == 0 &&
          path.compare(i + word_length + sep_length, number_length, number) == 0;
    const size_t end = i + word_length + sep_length + number_length;
    // With from 1 and to 2, "Game (Disc 1).cue" becomes "Game (Disc 2).cue", but "Disc 10" stays.
    // Folder names are changed too, so a set with one folder per disc also works.
    if (hit && (end == path.size() || path[end] < '0' || path[end] > '9')) {
      out->append(path, i, word_length + sep_length);
      out->append(replacement);
      // Continues after the old number in the source, so a number just written is never matched
      // again.
      i = end;
      ++count;
    } else {
      out->push_back(path[i++]);
    }
  }
  return count;
}

}  // namespace

// Loads an image, or unloads it for null or "", and returns 1 when the MSU-1 prompt is due. An SBI
// file is imported for the loaded disc and the path the host answers is then loaded instead; a
// failed import keeps the current image. A path must not point into disc_path, since snprintf may
// not copy between overlapping buffers.
int launcher_model_set_rom(LauncherModel* m, const char* path) {
  if (!m) return 0;
  if (path && launcher_path_is_sbi(path)) {
    m->setup_error[0] = '\0';
    char imported[512];
    if (!import_sbi(m, m->disc_loaded ? m->disc_path : nullptr, path, imported)) return 0;
    return launcher_model_set_rom(m, imported);
  }
  m->setup_error[0] = '\0';
  m->disc_loaded = path && *path;
  snprintf(m->disc_path, sizeof m->disc_path, "%.511s", m->disc_loaded ? path : "");
  // The patched file belongs to the previous image; left set, launcher_model_effective_rom_path
  // would still return it.
  m->patched_rom_path[0] = m->patched_rom_sha1[0] = '\0';
  snprintf(m->disc_file_name, sizeof m->disc_file_name, "%.127s",
           m->disc_loaded ? launcher_file_name(m->disc_path) : "(none)");
  // The order matters: the size and checksum step sets crc_matched for the prompt below, and all
  // three steps read the disc_path and disc_loaded set above.
  check_size(m);
  follow_disc_set(m);
  judge_disc(m);
  m->msu1_prompt_pending = m->has_msu1 && m->msu1_patch_path && m->msu1_patch_path[0] && m->disc_loaded &&
                           m->crc_matched && !m->msu1_prompt_handled;
  return m->msu1_prompt_pending;
}

void launcher_model_select_disc(LauncherModel* m, int index) {
  if (!in_set(m, index) || index == m->disc_selected) return;
  // Set before the load, so a row without an image stays selected while launcher_model_set_rom
  // unloads the old one.
  m->disc_selected = index;
  char path[512];
  launcher_copy_text(path, sizeof path, launcher_model_disc_path(m, index));
  launcher_model_set_rom(m, path);
}

// Gives one row its own path; null or "" clears it, which brings back the default image. An SBI
// file is imported against this row's image, and a failed import leaves the row as it was.
void launcher_model_set_disc_path(LauncherModel* m, int index, const char* path) {
  if (!in_set(m, index)) return;
  char imported[512];
  if (path && launcher_path_is_sbi(path)) {
    if (!import_sbi(m, launcher_model_disc_path(m, index), path, imported)) return;
    path = imported;
  }
  snprintf(m->disc_paths[index], sizeof m->disc_paths[index], "%.511s", path ? path : "");
  launcher_save_disc_list(m);
  if (index == m->disc_selected) {
    char chosen[512];
    // Read back instead of using path, because a cleared row now answers with its default image.
    // The local copy stays valid while the model's buffers are rewritten.
    launcher_copy_text(chosen, sizeof chosen, launcher_model_disc_path(m, index));
    launcher_model_set_rom(m, chosen);
  }
}

// Takes the first disc whose file opens as the pattern and derives the others' names from it,
// returning how many rows were filled. From "Game (Disc 1).cue", the row numbered 2 gets "Game
// (Disc 2).cue" if that file opens.
int launcher_model_autofill_sibling_discs(LauncherModel* m) {
  if (!m || m->disc_count < 2) return 0;
  int template_index = -1;
  for (int i = 0; i < m->disc_count && template_index < 0; ++i)
    if (launcher_model_disc_ready(m, i)) template_index = i;
  if (template_index < 0) return 0;
  const std::string source = launcher_model_disc_path(m, template_index);
  const int from = launcher_model_disc_number(m, template_index);
  int filled = 0;
  for (int i = 0; i < m->disc_count; ++i) {
    const int to = launcher_model_disc_number(m, i);
    // Rows that already open are kept, and an equal number would only rebuild the pattern's own
    // path.
    if (i == template_index || launcher_model_disc_ready(m, i) || to == from) continue;
    bool found = false;
    for (const char* word : {"disc", "cd"}) {
      for (const char* sep : {" ", ""}) {
        std::string candidate;
        if (found || replace_disc_number(source, word, sep, from, to, &candidate) == 0) continue;
        // A row holds 511 characters and a NUL; a longer candidate would be cut to a different
        // path than the one tested.
        if (candidate.empty() || candidate.size() > 511 || !launcher_file_opens(candidate.c_str())) continue;
        launcher_model_set_disc_path(m, i, candidate.c_str());
        found = true;
      }
    }
    filled += found;
  }
  return filled;
}

int launcher_model_disc_count(const LauncherModel* m) { return m ? m->disc_count : 0; }

// Clamps without changing the model: -1 without a set, row 0 for a negative value, the last row
// for one too high.
int launcher_model_disc_selected(const LauncherModel* m) {
  if (!m || m->disc_count <= 0) return -1;
  if (m->disc_selected < 0) return 0;
  return m->disc_selected < m->disc_count ? m->disc_selected : m->disc_count - 1;
}

// Returns 0 only outside the set; a row whose number is 0 or less counts by position, so row 2
// gives 3.
int launcher_model_disc_number(const LauncherModel* m, int index) {
  if (!in_set(m, index)) return 0;
  const int32_t number = m->discs[index].number;
  return number > 0 ? number : index + 1;
}

const char* launcher_model_disc_label(LauncherModel* m, int index) {
  if (!in_set(m, index)) return "";
  const char* label = m->discs[index].label;
  if (label && *label) return label;
  // Each row has its own buffer in the model, so labels of different rows can be held at the same
  // time.
  snprintf(m->disc_labels[index], sizeof m->disc_labels[index], "Disc %d", launcher_model_disc_number(m, index));
  return m->disc_labels[index];
}

// The row's own path wins over the host's default; the result is never null.
const char* launcher_model_disc_path(const LauncherModel* m, int index) {
  if (!in_set(m, index)) return "";
  if (m->disc_paths[index][0]) return m->disc_paths[index];
  const char* fallback = m->discs[index].default_image;
  return fallback ? fallback : "";
}

const char* launcher_model_disc_suggested_name(const LauncherModel* m, int index) {
  if (!in_set(m, index) || !m->discs[index].default_image) return "";
  return launcher_file_name(m->discs[index].default_image);
}

// Tries the file on each call, so a file added or removed meanwhile is noticed.
int launcher_model_disc_ready(const LauncherModel* m, int index) {
  return in_set(m, index) && launcher_file_opens(launcher_model_disc_path(m, index)) ? 1 : 0;
}

int launcher_model_discs_ready_count(const LauncherModel* m) {
  int ready = 0;
  for (int i = 0; m && i < m->disc_count; ++i) ready += launcher_model_disc_ready(m, i);
  return ready;
}

const char* launcher_model_rom_path(const LauncherModel* m) { return m ? m->disc_path : ""; }

const char* launcher_model_effective_rom_path(const LauncherModel* m) {
  if (!m) return "";
  return m->patched_rom_path[0] ? m->patched_rom_path : m->disc_path;
}

// Every kind of checksum the host gave must match: a right CRC with a wrong SHA-1 gives 0. With
// none given the answer is also 0, as nothing was compared.
int launcher_model_rom_verified(const LauncherModel* m) {
  if (!m || !m->disc_loaded) return 0;
  const bool sha256_given = m->known_sha256 && m->known_sha256_count > 0;
  const bool sha1_given = m->known_sha1 && m->known_sha1_count > 0;
  if (!m->expected_crc_present && !sha256_given && !sha1_given) return 0;
  if ((m->expected_crc_present && !m->crc_matched) || (sha256_given && !m->sha256_matched)) return 0;
  return sha1_given ? m->sha1_matched : 1;
}

// The memory-card images and their files.
//
// Each slot holds the 131,072-byte image, the path of its file, a present
// flag (the card exists: loaded whole, or newly formatted) and the set of
// sectors changed since they were last handed to the writer thread
// (memcard_writer.cpp), which replaces the file whole through a synced
// temporary sibling and a rename, so no failure or crash leaves a card half
// written. A flush only hands the changed sectors over; the file then lags
// until the writer is done, and a failed write keeps the card dirty and is
// tried again. A card whose file cannot be created still exists in memory,
// formatted, so the guest can save to it; what is still unsaved at exit is
// reported by memcard_report_lost. A file that exists but is not a card image
// (wrong size, unreadable) is never written over: the slot stays absent
// instead. Guest thread (or the host's menus and exit path), except the
// writer.
#include "runtime/devices/sio/memcard.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "config/input_file.h"
#include "config/text_file.h"
#include "runtime/devices/sio/memcard_writer.h"

namespace {

struct Slot {
  uint8_t image[MEMCARD_BYTES];
  char path[MEMCARD_PATH_MAX];
  int32_t present;
  memcard_writer::SectorSet changed;  // not yet handed to the writer
  bool any_changed;
  bool precious;         // the changes include the guest's writes or an import
  bool lost_reported;    // memcard_report_lost named this card already
  char error[256];       // memcard_flush_error's text
};

Slot s_slots[2];

bool valid_card(int card) { return card == 0 || card == 1; }

void xor_check(uint8_t* frame) {
  uint8_t x = 0;
  for (int i = 0; i < 127; ++i) x ^= frame[i];
  frame[127] = x;
}

void format_image(uint8_t* img) {
  memset(img, 0xFF, MEMCARD_BYTES);
  memset(img, 0x00, 64 * MEMCARD_SECTOR_BYTES);  // block 0: the header block
  img[0] = 'M';
  img[1] = 'C';
  xor_check(img);
  for (int f = 1; f <= 15; ++f) {
    uint8_t* fr = img + f * MEMCARD_SECTOR_BYTES;
    fr[0] = 0xA0;  // free block
    fr[8] = fr[9] = 0xFF;
    xor_check(fr);
  }
  for (int f = 16; f <= 35; ++f) {
    uint8_t* fr = img + f * MEMCARD_SECTOR_BYTES;
    memset(fr, 0xFF, 4);  // no broken sector
    fr[8] = fr[9] = 0xFF;
    xor_check(fr);
  }
  memcpy(img + 63 * MEMCARD_SECTOR_BYTES, img, MEMCARD_SECTOR_BYTES);
}

// Creates every directory of path, ignoring failures (an existing one).
void make_dirs(const char* path) {
  char buf[MEMCARD_PATH_MAX];
  size_t n = strlen(path);
  if (n >= sizeof buf) return;
  memcpy(buf, path, n + 1);
  while (n > 1 && (buf[n - 1] == '/' || buf[n - 1] == '\\')) buf[--n] = 0;
  for (size_t i = 1; i < n; ++i) {
    if (buf[i] != '/' && buf[i] != '\\') continue;
    buf[i] = 0;
    mkdir(buf, 0755);
    buf[i] = '/';
  }
  mkdir(buf, 0755);
}

void make_parent_dirs(const char* path) {
  const char* slash = nullptr;
  for (const char* c = path; *c; ++c)
    if (*c == '/' || *c == '\\') slash = c;
  if (!slash || slash == path) return;
  std::string parent(path, size_t(slash - path));
  make_dirs(parent.c_str());
}

enum class Load { whole, not_card, missing };

// Reads a card file whole: exactly 131,072 bytes, no more, no less.
Load read_card_file(const char* path, uint8_t* out) {
  CorvaneV4::InputFile file;
  FILE* f = CorvaneV4::open_input_stream(path, &file);
  // No such file, also when a file stands where a folder of the path should.
  if (!f) return file.error == ENOENT || file.error == ENOTDIR ? Load::missing : Load::not_card;
  size_t n = fread(out, 1, MEMCARD_BYTES, f);
  bool whole = n == MEMCARD_BYTES && fgetc(f) == EOF && !ferror(f);
  fclose(f);
  return whole ? Load::whole : Load::not_card;
}

bool write_card_file(const char* path, const uint8_t* image) {
  return CorvaneV4::write_text_file_atomic(path, std::string_view(reinterpret_cast<const char*>(image), MEMCARD_BYTES));
}

void mark_all_changed(Slot& s, bool precious) {
  memset(&s.changed, 0xFF, sizeof s.changed);
  s.any_changed = true;
  s.precious |= precious;
}

// Hands the changed sectors to the writer; nothing happens without a path.
void hand_off(int card) {
  Slot& s = s_slots[card];
  if (!s.any_changed || !s.path[0]) return;
  memcard_writer::hand_off(card, s.image, s.changed, s.precious, s.path);
  memset(&s.changed, 0, sizeof s.changed);
  s.any_changed = false;
  s.precious = false;
}

// Hands off and waits until the file holds the image: true when it does.
bool save_now(int card) {
  hand_off(card);
  return memcard_writer::settle(card);
}

// The slot without a binding: nothing of it will be written any more.
void unbind(int card) {
  Slot& s = s_slots[card];
  memcard_writer::forget(card);
  s.path[0] = 0;
  s.present = 0;
  memset(&s.changed, 0, sizeof s.changed);
  s.any_changed = s.precious = s.lost_reported = false;
}

bool set_path(Slot& s, const char* path, int card) {
  size_t n = strlen(path);
  if (n >= MEMCARD_PATH_MAX) {
    fprintf(stderr, "corvane: memory card %d path is too long (%zu characters); the slot stays empty\n", card + 1, n);
    s.path[0] = 0;
    return false;
  }
  memcpy(s.path, path, n + 1);
  return true;
}

// Binds the slot to path and loads what is there. No file: the current
// image (a freshly formatted one for an empty slot) is written there; when
// that fails the card stays in memory and the write is tried again.
void bind_and_load(int card, const char* path) {
  Slot& s = s_slots[card];
  const bool had_image = s.present;
  unbind(card);
  if (!set_path(s, path, card)) return;
  static uint8_t loaded[MEMCARD_BYTES];
  switch (read_card_file(s.path, loaded)) {
    case Load::whole:
      memcpy(s.image, loaded, MEMCARD_BYTES);
      s.present = 1;
      return;
    case Load::not_card:
      fprintf(stderr, "corvane: %s is not a memory card image; memory card %d stays empty\n", s.path, card + 1);
      return;
    case Load::missing:
      if (!had_image) format_image(s.image);
      s.present = 1;
      mark_all_changed(s, false);
      save_now(card);
      return;
  }
}

// Before a slot moves elsewhere, its unsaved changes go to the old file.
bool settle_before_rebind(int card) {
  Slot& s = s_slots[card];
  if (!s.path[0]) return true;
  return save_now(card);
}

}  // namespace

void memcard_init_slots(const char* dir, const MemcardSlotSpec spec[2]) {
  for (int card = 0; card < 2; ++card) {
    unbind(card);
    memset(s_slots[card].image, 0, MEMCARD_BYTES);
  }
  bool have_dir = dir != nullptr;
  bool bare = have_dir && dir[0] == 0;  // no folder: the bare file names
  if (have_dir && !bare) make_dirs(dir);
  for (int card = 0; card < 2; ++card) {
    const MemcardSlotSpec* sp = spec ? &spec[card] : nullptr;
    if (sp && sp->mode == 0) continue;
    std::string path;
    if (sp && sp->path && sp->path[0]) path = sp->path;
    else if (bare) path = "card" + std::to_string(card + 1) + ".mcd";
    else if (have_dir) path = std::string(dir) + "/card" + std::to_string(card + 1) + ".mcd";
    else continue;
    // What a killed write of the card left beside it.
    CorvaneV4::remove_stale_temporaries_of(path);
    bind_and_load(card, path.c_str());
  }
}

void memcard_init(const char* dir) {
  const MemcardSlotSpec spec[2] = {{nullptr, 1}, {nullptr, 1}};
  memcard_init_slots(dir, spec);
}

int memcard_format_file(const char* path) {
  if (!path || !path[0]) return -1;
  static uint8_t img[MEMCARD_BYTES];
  format_image(img);
  return write_card_file(path, img) ? 0 : -1;
}

int memcard_read_sector(int card, uint32_t sector, uint8_t out[128]) {
  if (!valid_card(card) || !s_slots[card].present || sector >= MEMCARD_SECTORS || !out) return -1;
  memcpy(out, s_slots[card].image + sector * MEMCARD_SECTOR_BYTES, MEMCARD_SECTOR_BYTES);
  return 0;
}

int memcard_write_sector(int card, uint32_t sector, const uint8_t in[128]) {
  if (!valid_card(card) || !s_slots[card].present || sector >= MEMCARD_SECTORS || !in) return -1;
  Slot& s = s_slots[card];
  memcpy(s.image + sector * MEMCARD_SECTOR_BYTES, in, MEMCARD_SECTOR_BYTES);
  s.changed.bits[sector / 64] |= uint64_t(1) << (sector % 64);
  s.any_changed = s.precious = true;
  return 0;
}

void memcard_flush(int card) {
  if (valid_card(card)) hand_off(card);
}

void memcard_flush_all(void) {
  for (int card = 0; card < 2; ++card)
    if (s_slots[card].path[0]) save_now(card);
}

int memcard_losing_changes(int card) {
  if (!valid_card(card)) return 0;
  const Slot& s = s_slots[card];
  return s.path[0] && (s.precious || memcard_writer::losing(card)) ? 1 : 0;
}

void memcard_flush_all_begin(void) {
  for (int card = 0; card < 2; ++card) {
    hand_off(card);
    memcard_writer::hurry(card);
  }
}

int memcard_flush_wait(int card, uint32_t ms) {
  return !valid_card(card) || memcard_writer::wait_done(card, ms) ? 1 : 0;
}

void memcard_abandon_writes(void) { memcard_writer::abandon(); }

uint32_t memcard_failure_serial(int card) { return valid_card(card) ? memcard_writer::failure_serial(card) : 0; }

int memcard_report_lost(void) {
  int lost = 0;
  for (int card = 0; card < 2; ++card) {
    Slot& s = s_slots[card];
    if (!memcard_losing_changes(card)) continue;
    ++lost;
    if (s.lost_reported) continue;
    s.lost_reported = true;
    char why[256] = "not written";
    memcard_writer::last_error(card, why, sizeof why);
    fprintf(stderr, "corvane: memory card %d could not be saved to %s (%s); its changes are lost\n", card + 1, s.path,
            why);
  }
  return lost;
}

int memcard_is_present(int card) { return valid_card(card) ? s_slots[card].present : 0; }

const char* memcard_flush_error(int card) {
  if (!valid_card(card)) return nullptr;
  Slot& s = s_slots[card];
  return memcard_writer::last_error(card, s.error, sizeof s.error) ? s.error : nullptr;
}

int memcard_export_raw(int card, uint8_t* out) {
  if (!valid_card(card) || !out || !s_slots[card].present) return -1;
  memcpy(out, s_slots[card].image, MEMCARD_BYTES);
  return 0;
}

int memcard_import_raw(int card, const uint8_t* in) {
  if (!valid_card(card) || !in || !s_slots[card].path[0]) return -1;
  Slot& s = s_slots[card];
  memcpy(s.image, in, MEMCARD_BYTES);
  s.present = 1;
  mark_all_changed(s, true);
  save_now(card);
  return 0;
}

int memcard_rebind_dir(const char* dir) {
  if (!dir || !dir[0]) return -1;
  make_dirs(dir);
  int result = 0;
  for (int card = 0; card < 2; ++card) {
    Slot& s = s_slots[card];
    if (!s.present && !s.path[0]) continue;
    if (!settle_before_rebind(card)) {
      result = -1;
      continue;
    }
    std::string path = std::string(dir) + "/card" + std::to_string(card + 1) + ".mcd";
    bind_and_load(card, path.c_str());
  }
  return result;
}

int memcard_rebind_paths(const char* path1, const char* path2) {
  int result = 0;
  const char* paths[2] = {path1, path2};
  for (int card = 0; card < 2; ++card)
    if (paths[card] && paths[card][0] && memcard_rebind_path(card, paths[card]) != 0) result = -1;
  return result;
}

int memcard_rebind_path(int card, const char* path) {
  if (!valid_card(card)) return -1;
  if (!settle_before_rebind(card)) return -1;
  if (!path || !path[0]) {
    unbind(card);
    return 0;
  }
  make_parent_dirs(path);
  bind_and_load(card, path);
  return 0;
}

int memcard_reload_bound(void) {
  static uint8_t loaded[MEMCARD_BYTES];
  for (int card = 0; card < 2; ++card) {
    Slot& s = s_slots[card];
    char path[MEMCARD_PATH_MAX];
    memcpy(path, s.path, sizeof path);
    unbind(card);
    memcpy(s.path, path, sizeof path);
    if (s.path[0] && read_card_file(s.path, loaded) == Load::whole) {
      memcpy(s.image, loaded, MEMCARD_BYTES);
      s.present = 1;
    }
  }
  return 0;
}

int memcard_summary_path(const char* path, MemcardSummary* out) {
  if (!out) return -1;
  memset(out, 0, sizeof *out);
  out->blocks = 15;
  if (!path) return 0;
  FILE* f = CorvaneV4::open_input_stream(path);
  if (f) {
    static uint8_t img[MEMCARD_BYTES];
    size_t n = fread(img, 1, MEMCARD_BYTES, f);
    fclose(f);
    out->opened = 1;
    out->bytes_read = n;
    out->valid = n == MEMCARD_BYTES && img[0] == 'M' && img[1] == 'C';
    for (int b = 0; b < 15; ++b) {
      size_t at = size_t(b + 1) * MEMCARD_SECTOR_BYTES;
      out->block_used[b] = at < n && (img[at] >> 4) == 0x5;
      out->used_blocks += out->block_used[b];
      out->files += at < n && img[at] == 0x51;
    }
  }
  struct stat st;
  if (stat(path, &st) == 0) out->mtime = uint64_t(st.st_mtime);
  return 0;
}

int memcard_debug_info(int card, const char** out_path, uint8_t out_first2[2], int32_t* out_present,
                       int32_t* out_dirty) {
  if (!valid_card(card)) return -1;
  const Slot& s = s_slots[card];
  if (out_path) *out_path = s.path;
  if (out_first2) {
    out_first2[0] = s.image[0];
    out_first2[1] = s.image[1];
  }
  if (out_present) *out_present = s.present;
  if (out_dirty) *out_dirty = s.any_changed || memcard_writer::behind(card);
  return 0;
}

uint32_t memcard_debug_read_buffer(int card, uint32_t offset, uint32_t size, uint8_t* out) {
  if (!valid_card(card) || !s_slots[card].present || !out || size == 0 || offset >= MEMCARD_BYTES) return 0;
  uint32_t n = size < MEMCARD_BYTES - offset ? size : MEMCARD_BYTES - offset;
  memcpy(out, s_slots[card].image + offset, n);
  return n;
}

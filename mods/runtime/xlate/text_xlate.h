// Run-time text translation: the module state and its tables. Translation
// files are every "*.toml" directly in <base>/translations; the language
// chooses which keys give the translated text. The tables serve the
// dispatch hook (strings handed to guest functions) and the in-place passes
// (labels, messages, separators and VRAM glyph pictures).
//
// One static state guarded by one mutex; the hooks read `apply`, `capture`
// and the pending counts without it. Every caller is the emulation thread.
#pragma once

#include <stdint.h>

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/core/export.h"

enum TextXlateTerm : int32_t { TEXT_XLATE_TERM_NONE = 0, TEXT_XLATE_TERM_NUL = 1, TEXT_XLATE_TERM_FFFF = 2 };

struct TextXlateEntry {
  std::string text;  // UTF-8, as in the file
  TextXlateTerm term = TEXT_XLATE_TERM_NUL;
};

struct TextXlateGlyphLabel {
  uint32_t addr = 0;
  uint32_t width = 0;  // bytes the label occupies
  std::vector<uint8_t> expect;
  std::string text;
  bool patched = false;
};

struct TextXlateMessage {
  uint32_t addr = 0;
  std::vector<uint8_t> source;
  std::string text;
  TextXlateTerm term = TEXT_XLATE_TERM_NUL;
  bool patched = false;
};

struct TextXlateSeparator {
  uint32_t addr = 0;
  bool done = false;
};

struct TextXlateVramPatch {
  int32_t x = -1, y = -1, w = 0, h = 0;
  std::vector<uint16_t> expect;  // w * h pixels, row by row
  std::vector<uint16_t> pixels;
  uint64_t applied = 0;
};

// One source string seen at dispatch.
struct TextXlateCapture {
  uint8_t sample[96] = {};
  uint8_t sample_length = 0;
  uint16_t length = 0;
  uint32_t addr = 0, pc = 0, ra = 0;
  uint64_t count = 0;
  int32_t term = 0;  // 1: ended with 0x00, 2: ended with FF FF
  bool translated = false;
};

struct TextXlateTable {
  std::string folder;
  std::string lang = "en";
  std::atomic<uint8_t> apply{0};
  std::atomic<uint8_t> capture{0};
  std::atomic<uint64_t> calls{0};
  std::atomic<uint64_t> hits{0};
  std::unordered_map<uint64_t, TextXlateEntry> entries;
  std::vector<TextXlateGlyphLabel> glyph_labels;
  std::atomic<int32_t> glyph_pending{0};
  std::vector<TextXlateMessage> messages;
  std::atomic<int32_t> message_pending{0};
  std::vector<TextXlateSeparator> separators;
  std::atomic<int32_t> separator_pending{0};
  std::vector<TextXlateVramPatch> vram_patches;
  std::atomic<int32_t> vram_patch_count{0};
  std::unordered_map<uint64_t, TextXlateCapture> captures;
  std::atomic<uint32_t> recent[32] = {};
  std::atomic<uint32_t> recent_counter{0};
  uint32_t copy_ring = 0;  // guest address of the 32 copy slots in mod memory; 0 until taken
  bool ring_refused = false;
  std::mutex mutex;
};

// Bit of g_mod_dispatch_hooks that translation owns: set while capture or
// apply is on, so the function trace calls text_xlate_on_dispatch.
#define MOD_DISPATCH_HOOK_XLATE 2

// The translated copies: 32 slots of 0x208 bytes in mod memory, copy k in
// slot k mod 32 (the index of the recent copies).
constexpr uint32_t kTextXlateCopySlots = 32;
constexpr uint32_t kTextXlateCopySlotBytes = 0x208;

TextXlateTable& text_xlate_table();

// FNV-1a over the bytes from the module's own basis.
uint64_t text_xlate_hash(const uint8_t* bytes, size_t size);
// Pairs of hex digits; a bad character empties the result, a last single
// character is ignored.
std::vector<uint8_t> text_xlate_hex_bytes(const std::string& text);
// The bytes two at a time, low byte first; an odd count gives none.
std::vector<uint16_t> text_xlate_hex_halfwords(const std::string& text);
// Rebuilds the tables from the folder; the caller holds the mutex. A
// non-table element of one of the four arrays throws the reader's error.
void text_xlate_load_tables();
// Reloads under the mutex; a file the loader throws on leaves the tables
// empty with apply off and prints one line.
void text_xlate_reload();
void text_xlate_reload_locked();  // the same, the caller holding the mutex

// Takes the copy ring from mod memory once, when a translations folder
// exists; a region without room prints one line and leaves apply unable to
// write copies.
void text_xlate_take_copy_ring();
// Sets or clears the dispatch-hook bit from the two flags.
void text_xlate_update_hook();

// A string at a guest address as the dispatch hook reads it: up to 511
// bytes before a 00 or FF FF. Fails past 511 bytes or with too few
// characters (under two two-byte ones and three visible ones).
struct TextXlateString {
  uint8_t bytes[512];
  uint32_t length = 0;
  int32_t term = 1;  // 1: 00 (or the end of the window), 2: FF FF
};
bool text_xlate_extract_string(const uint8_t* ram, uint32_t address, TextXlateString& out);
bool text_xlate_looks_japanese(const uint8_t* bytes, uint32_t length);
bool text_xlate_is_text_byte(uint8_t c);
// UTF-8 to two-byte game characters (high byte first, or low byte first
// under PSX_XLATE_LE); line feed, form feed and carriage return stay as
// single bytes.
void text_xlate_encode_sjis(const std::string& text, std::vector<uint8_t>& out);
// Decodes the next character of text at i (advancing i) and gives its
// two-byte code; 0x0A, 0x0C and 0x0D give 0x8140 like other controls.
uint32_t text_xlate_next_char(const std::string& text, size_t& i);
uint16_t text_xlate_char_code(uint32_t c);

// The in-place passes over guest RAM (the caller does not hold the mutex).
void text_xlate_glyph_pass(uint8_t* ram);
void text_xlate_message_pass(uint8_t* ram);
void text_xlate_separator_pass(uint8_t* ram);
// Writes every patch inside the rectangle (every patch under force) whose
// expected pixels are in VRAM; the number written. The caller holds the mutex.
int32_t text_xlate_apply_vram_patches(int32_t x, int32_t y, int32_t w, int32_t h, bool force);

// The module's state as JSON ("stats", "reload", "vpatch", "glyph", "todo"
// or any other word for every captured string). At most cap bytes with the
// NUL; the length the text reached.
PSX_API int32_t text_xlate_debug_json(const char* sub, char* buf, int32_t cap);

PSX_API void text_xlate_init(const char* base_folder, const char* language);
PSX_API void text_xlate_set_language(const char* language);
PSX_API const char* text_xlate_language(void);
PSX_API int text_xlate_capture_enabled(void);

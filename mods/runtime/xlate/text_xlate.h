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
  std::mutex mutex;
};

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

PSX_API void text_xlate_init(const char* base_folder, const char* language);
PSX_API void text_xlate_set_language(const char* language);
PSX_API const char* text_xlate_language(void);
PSX_API int text_xlate_capture_enabled(void);

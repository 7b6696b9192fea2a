// Cue sheets: the text files that list a disc's track files and where each
// track starts inside them. The parser is lenient: it never fails on content,
// skips every line it does not understand and leaves judgement to the callers
// (usable(), the image reader, disc path resolution). Positions are CD frames,
// 75 per second, counted from the start of the track's own file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace CorvaneV4 {

struct CueFileRef {
  std::string name;             // as written, quotes removed, case and backslashes kept
  std::filesystem::path path;   // name resolved against the cue sheet's folder
  bool binary = false;          // the type word is BINARY in any case
  bool present = false;         // path exists and is not a directory
};

struct CueTrackRef {
  int32_t number = 0;
  bool audio = false;
  uint32_t sector_bytes = 0;    // from the mode: 2352 for AUDIO, the number after '/' (MODE2/2352), else 0
  uint64_t file_index = 0;      // the FILE entry current when INDEX 01 was read
  uint32_t index1 = 0;          // INDEX 01 in frames from the start of its file
  uint32_t index0 = 0;          // INDEX 00, 0 when the track has none
  bool has_index0 = false;
};

struct CueSheet {
  bool opened = false;
  std::vector<CueFileRef> files;
  std::vector<CueTrackRef> tracks;  // only tracks that reached INDEX 01

  // Opened, names at least one file, and every file is BINARY and present.
  bool usable() const;
  // Some FILE entry is not BINARY (WAVE, MP3, anything else or no type).
  bool has_non_binary_file() const;
  // File index of the first data track whose file exists in the list; 0 when none.
  size_t data_file_index() const;
};

// Largest cue sheet read; real sheets are a few hundred bytes, and anything
// larger is refused as unreadable rather than loaded into memory.
constexpr uint64_t kCueSheetMaxBytes = 1u << 20;

CueSheet parse_cue_sheet(const std::filesystem::path& cue_path);
// Parses sheet text as if read from a file in base_dir; the result is opened.
CueSheet parse_cue_text(std::string_view text, const std::filesystem::path& base_dir);

// Resolves a file name from a cue sheet: backslashes become slashes, a relative
// name is taken from base_dir, and a name that does not exist is looked up in
// its folder ignoring letter case. Returns the candidate when nothing matches.
std::filesystem::path resolve_cue_relative_file(const std::filesystem::path& base_dir,
                                                const std::string& name);

// The path's extension (from the last dot of its file name, dot included)
// equals ext ignoring ASCII case. A name without extension matches only "".
bool path_has_extension_ci(const std::filesystem::path& path, std::string_view ext);

// ASCII upper-casing of every byte, as the disc layer compares names.
std::string ascii_upper(std::string_view text);

}  // namespace CorvaneV4

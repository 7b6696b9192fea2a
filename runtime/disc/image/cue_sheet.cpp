// Cue sheet parser. One pass over the lines; keywords are matched in an
// upper-cased copy of each line, names are cut from the line as written (the
// two agree position by position, since upper-casing keeps the length).
// A FILE entry is a line whose first keyword is FILE; TRACK and INDEX lines
// follow the scanf-style shapes " TRACK %d %s" and " INDEX %d %d:%d:%d".
#include "runtime/disc/image/cue_sheet.h"

#include <climits>
#include <system_error>

#include "config/text_file.h"

namespace fs = std::filesystem;

namespace CorvaneV4 {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char upper_char(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// A cursor over one upper-cased line with the matching rules of scanf: a blank
// in the format skips any run of white space, %d skips white space and reads a
// signed decimal, a literal must match exactly.
struct LineScan {
  std::string_view s;
  size_t pos = 0;

  void skip_space() {
    while (pos < s.size() && is_space(s[pos])) ++pos;
  }
  bool literal(std::string_view word) {
    if (s.substr(pos, word.size()) != word) return false;
    pos += word.size();
    return true;
  }
  bool number(int32_t& out) {
    skip_space();
    size_t p = pos;
    bool negative = false;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) negative = s[p++] == '-';
    if (p >= s.size() || s[p] < '0' || s[p] > '9') return false;
    int64_t value = 0;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
      value = value * 10 + (s[p++] - '0');
      if (value > int64_t(INT_MAX) + 1) value = int64_t(INT_MAX) + 1;  // saturate
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    out = int32_t(value);
    pos = p;
    return true;
  }
  // %Ns: at least one non-blank byte, at most max_len of them kept.
  bool word(std::string& out, size_t max_len) {
    skip_space();
    size_t start = pos;
    while (pos < s.size() && !is_space(s[pos]) && pos - start < max_len) ++pos;
    if (pos == start) return false;
    out.assign(s.substr(start, pos - start));
    return true;
  }
};

// First blank-delimited word of text at or after from; npos when none.
size_t find_word(std::string_view text, size_t from, size_t& length) {
  while (from < text.size() && is_space(text[from])) ++from;
  if (from >= text.size()) return std::string_view::npos;
  size_t end = from;
  while (end < text.size() && !is_space(text[end])) ++end;
  length = end - from;
  return from;
}

bool path_present(const fs::path& p) {
  std::error_code ec;
  fs::file_status st = fs::status(p, ec);
  if (ec) return false;
  return fs::exists(st) && !fs::is_directory(st);
}

// The sector size a TRACK mode names: CD audio is stored raw, and modes
// such as MODE1/2048 or MODE2/2352 give it after the slash; 0 for a mode
// that names none (CDG, a bare MODE2) or a number out of reach.
uint32_t mode_sector_bytes(std::string_view mode, bool audio) {
  if (audio) return 2352;
  const size_t slash = mode.find('/');
  if (slash == std::string_view::npos || slash + 1 >= mode.size()) return 0;
  uint32_t n = 0;
  for (char c : mode.substr(slash + 1)) {
    if (c < '0' || c > '9' || n > 10000) return 0;
    n = n * 10 + uint32_t(c - '0');
  }
  return n;
}

struct ParserState {
  int32_t track = -1;
  bool audio = false;
  uint32_t sector_bytes = 0;
  bool index0_seen = false;
  uint32_t index0 = 0;
};

// FILE line: the first keyword is FILE, followed by the end of the line, a
// blank or a quote. Returns false for any other line.
bool parse_file_line(std::string_view line, std::string_view upper, const fs::path& base,
                     CueSheet& sheet) {
  size_t start = 0;
  while (start < upper.size() && is_space(upper[start])) ++start;
  if (upper.substr(start, 4) != "FILE") return false;
  size_t p = start + 4;
  if (p < upper.size() && !is_space(upper[p]) && upper[p] != '"') return false;

  std::string name;
  size_t rest;
  size_t quote = line.find('"', p);
  if (quote != std::string_view::npos) {
    size_t close = line.find('"', quote + 1);
    if (close == std::string_view::npos || close == quote + 1) return true;  // ignored
    name.assign(line.substr(quote + 1, close - quote - 1));
    rest = close + 1;
  } else {
    size_t len = 0;
    size_t at = find_word(line, p, len);
    if (at == std::string_view::npos) return true;  // ignored
    name.assign(line.substr(at, len));
    rest = at + len;
  }
  size_t type_len = 0;
  size_t type_at = find_word(upper, rest, type_len);
  std::string_view type = type_at == std::string_view::npos ? std::string_view()
                                                             : upper.substr(type_at, type_len);
  CueFileRef ref;
  ref.name = name;
  ref.path = resolve_cue_relative_file(base, name);
  ref.binary = type == "BINARY";
  ref.present = path_present(ref.path);
  sheet.files.push_back(std::move(ref));
  return true;
}

void parse_line(std::string_view line, const fs::path& base, CueSheet& sheet, ParserState& st) {
  std::string upper = ascii_upper(line);
  if (parse_file_line(line, upper, base, sheet)) {
    st = ParserState{};  // any FILE line, used or ignored, ends the track
    return;
  }

  LineScan scan{upper};
  scan.skip_space();
  if (scan.literal("TRACK")) {
    int32_t number = 0;
    std::string mode;
    if (scan.number(number) && scan.word(mode, 31)) {
      st.track = number;
      st.audio = mode.find("AUDIO") != std::string::npos;
      st.sector_bytes = mode_sector_bytes(mode, st.audio);
      st.index0_seen = false;
      st.index0 = 0;
    }
    return;
  }

  scan.pos = 0;
  scan.skip_space();
  if (!scan.literal("INDEX")) return;
  int32_t index = 0, mm = 0, ss = 0, ff = 0;
  if (!scan.number(index) || !scan.number(mm) || !scan.literal(":") || !scan.number(ss) ||
      !scan.literal(":") || !scan.number(ff))
    return;
  if (st.track <= 0 || sheet.files.empty()) return;
  // Wrapping 32-bit arithmetic: out-of-range times give large positions that
  // the reader later finds outside every track file.
  uint32_t position = (uint32_t(mm) * 60u + uint32_t(ss)) * 75u + uint32_t(ff);
  if (index == 0) {
    st.index0 = position;
    st.index0_seen = true;
  } else if (index == 1) {
    CueTrackRef t;
    t.number = st.track;
    t.audio = st.audio;
    t.sector_bytes = st.sector_bytes;
    t.file_index = sheet.files.size() - 1;
    t.index1 = position;
    t.index0 = st.index0;
    t.has_index0 = st.index0_seen;
    sheet.tracks.push_back(t);
    st.track = -1;  // later INDEX lines of this track are ignored
  }
}

}  // namespace

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upper_char(c);
  return out;
}

bool CueSheet::usable() const {
  if (!opened || files.empty()) return false;
  for (const CueFileRef& f : files)
    if (!f.binary || !f.present) return false;
  return true;
}

bool CueSheet::has_non_binary_file() const {
  for (const CueFileRef& f : files)
    if (!f.binary) return true;
  return false;
}

size_t CueSheet::data_file_index() const {
  for (const CueTrackRef& t : tracks)
    if (!t.audio && t.file_index < files.size()) return size_t(t.file_index);
  return 0;
}

CueSheet parse_cue_text(std::string_view text, const fs::path& base_dir) {
  CueSheet sheet;
  sheet.opened = true;
  ParserState st;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    parse_line(line, base_dir, sheet, st);
    pos = end + 1;
  }
  return sheet;
}

CueSheet parse_cue_sheet(const fs::path& cue_path) {
  std::string text;
  if (read_text_file(cue_path, text, nullptr, kCueSheetMaxBytes) != TextFileRead::ok) return CueSheet{};
  return parse_cue_text(text, cue_path.parent_path());
}

fs::path resolve_cue_relative_file(const fs::path& base_dir, const std::string& name) {
  std::string fixed = name;
  for (char& c : fixed)
    if (c == '\\') c = '/';
  fs::path given(fixed);
  fs::path candidate = given.has_root_directory() ? given : base_dir / given;

  std::error_code ec;
  fs::file_status st = fs::status(candidate, ec);
  if (!ec && st.type() != fs::file_type::not_found) return candidate;

  fs::path parent = candidate.parent_path();
  std::string wanted = ascii_upper(candidate.filename().string());
  if (!fs::is_directory(parent, ec)) return candidate;
  fs::directory_iterator it(parent, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (entry.size() == wanted.size() && ascii_upper(entry) == wanted) return it->path();
  }
  return candidate;
}

bool path_has_extension_ci(const fs::path& path, std::string_view ext) {
  std::string name = path.filename().string();
  std::string_view found;
  if (name != "." && name != "..") {
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0) found = std::string_view(name).substr(dot);
  }
  if (found.size() != ext.size()) return false;
  for (size_t i = 0; i < ext.size(); ++i)
    if (upper_char(found[i]) != upper_char(ext[i])) return false;
  return true;
}

}  // namespace CorvaneV4

// bios.cfg and disc.cfg (see path_files.h).
#include "runtime/disc/boot/path_files.h"

#include <string_view>

#include "config/text_file.h"
#include "host/startup/settings/paths.h"

namespace fs = std::filesystem;

namespace {

// Keeps remembered paths as lines of plain text and holds nothing in memory between calls. Reads
// go through read_lines and writes through write_lines, which replaces the whole file. Changing
// one disc therefore reads the full list, alters one entry and writes everything back.
constexpr const char* kDiscCfg = "disc.cfg";

// The file's lines: pieces between line feeds (a final line feed ends the
// last line rather than starting an empty one), trailing carriage returns
// removed. A file that cannot be read has no lines.
std::vector<std::string> read_lines(const char* program_path, const char* file_name) {
  std::string text;
  if (CorvaneV4::read_text_file(psx_executable_relative_path(program_path, file_name), text) !=
      CorvaneV4::TextFileRead::ok)
    return {};
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    // Steps over the line feed. "a\n\nb" gives "a", "" and "b", while "a\n" leaves start equal to
    // the size and gives only "a".
    start = end + 1;
  }
  return lines;
}

bool write_lines(const char* program_path, const char* file_name, const std::vector<fs::path>& paths) {
  std::string text;
  for (const fs::path& p : paths) {
    text += p.native();
    text += '\n';
  }
  return CorvaneV4::write_text_file_atomic(psx_executable_relative_path(program_path, file_name), text);
}

}  // namespace

fs::path psx_read_path_cfg(const char* program_path, const char* file_name) {
  std::vector<std::string> lines = read_lines(program_path, file_name);
  // front() needs at least one line, and an unreadable or zero-length file has none.
  return lines.empty() ? fs::path() : fs::path(lines.front());
}

bool psx_write_path_cfg(const char* program_path, const char* file_name, const fs::path& path) {
  return write_lines(program_path, file_name, {path});
}

std::vector<fs::path> psx_disc_cfg_read(const char* program_path) {
  std::vector<std::string> lines = read_lines(program_path, kDiscCfg);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return std::vector<fs::path>(lines.begin(), lines.end());
}

bool psx_disc_cfg_write(const char* program_path, int slot, const fs::path& path) {
  if (slot < 0) return false;
  std::vector<fs::path> paths = psx_disc_cfg_read(program_path);
  // Only ever lengthens: slot 2 on a list of one entry makes three, with entry 1 left as an empty
  // path, while slot 0 on a list of three keeps all three.
  if (paths.size() < size_t(slot) + 1) paths.resize(size_t(slot) + 1);
  paths[size_t(slot)] = path;
  return write_lines(program_path, kDiscCfg, paths);
}

std::string psx_quote_text(const std::string& text) { return '"' + text + '"'; }

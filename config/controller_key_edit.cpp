// The in-place edit of a game.toml [controller] key. It recognises only the
// simple forms: a header is a line whose first character other than space
// and tab is "[", named by the text up to its first "]"; a key line begins,
// after indentation, with the key and then " =" or "=". Keys written any other
// way (dotted, inline tables, other spacing) are not found, and a new line is
// added instead. Only the first [controller] table is edited.
#include "config/controller_key_edit.h"

#include <string>
#include <string_view>
#include <vector>

#include "config/text_file.h"

namespace CorvaneV4 {
namespace {

std::string_view skip_blanks(std::string_view line) {
  size_t i = line.find_first_not_of(" \t");
  return i == std::string_view::npos ? std::string_view() : line.substr(i);
}

bool is_header(std::string_view line) {
  std::string_view rest = skip_blanks(line);
  return !rest.empty() && rest[0] == '[';
}

bool is_controller_header(std::string_view line) {
  if (!is_header(line)) return false;
  size_t open = line.find('[');
  size_t close = line.find(']', open);
  return close != std::string_view::npos && line.substr(open + 1, close - open - 1) == "controller";
}

bool is_key_line(std::string_view line, std::string_view key) {
  std::string_view rest = skip_blanks(line);
  if (rest.empty() || rest[0] == '#' || rest.substr(0, key.size()) != key) return false;
  rest.remove_prefix(key.size());
  return rest.substr(0, 2) == " =" || rest.substr(0, 1) == "=";
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// The edited text of an existing controller table at line `header`.
void upsert_in_table(std::vector<std::string>& lines, size_t header, std::string_view key,
                     const std::string& new_line) {
  size_t end = header + 1;
  while (end < lines.size() && !is_header(lines[end])) ++end;
  size_t insert_at = header + 1;
  for (size_t i = header + 1; i < end; ++i) {
    if (is_key_line(lines[i], key)) {
      lines[i] = new_line;
      return;
    }
    // After the last line with any content, so trailing blank lines stay below.
    if (!skip_blanks(lines[i]).empty()) insert_at = i + 1;
  }
  lines.insert(lines.begin() + std::ptrdiff_t(insert_at), new_line);
}

}  // namespace

bool upsert_game_toml_controller_bool(const std::filesystem::path& path, const char* key, bool value) {
  if (key == nullptr || *key == '\0') return false;
  std::string text;
  // Only a missing file counts as empty: one that exists but cannot be read
  // must not be replaced by a lone [controller] table.
  if (read_text_file(path, text) == TextFileRead::unreadable) return false;

  const std::string new_line = std::string(key) + " = " + (value ? "true" : "false");
  std::vector<std::string> lines = split_lines(text);
  size_t header = 0;
  while (header < lines.size() && !is_controller_header(lines[header])) ++header;

  std::string out;
  if (header == lines.size()) {
    out = text;
    if (!out.empty() && out.back() != '\n') out += '\n';
    out += "\n[controller]\n" + new_line + "\n";
  } else {
    upsert_in_table(lines, header, key, new_line);
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) out += '\n';
      out += lines[i];
    }
    if (!text.empty() && text.back() == '\n') out += '\n';
  }
  return write_text_file_atomic(path, out);
}

}  // namespace CorvaneV4

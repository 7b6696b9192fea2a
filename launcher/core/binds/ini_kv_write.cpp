// The line-preserving ini key writer (see ini_kv_write.h).
#include "launcher/core/binds/ini_kv_write.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "launcher/core/binds/bind_text.h"

namespace {

// The header name of a line whose first non-blank character is '[', or
// false for any other line.
bool header_name(const std::string& line, std::string* name) {
  const char* s = launcher_bind_skip_blanks(line.c_str());
  if (*s != '[') return false;
  // Text after the bracket is ignored, so "  [KeyMap] x" yields "KeyMap"; with no closing bracket
  // the rest of the line is the name.
  const char* close = strchr(s + 1, ']');
  name->assign(s + 1, close ? (size_t)(close - s - 1) : strlen(s + 1));
  return true;
}

bool is_blank_line(const std::string& line) { return !*launcher_bind_skip_blanks(line.c_str()); }

}  // namespace

// Works on the file as a list of lines: finds the section's range, then replaces the key's active
// line, else a commented-out one, else inserts a new line. A file with no lines becomes just the
// header and the entry.
void launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value) {
  if (!path || !section || !key) return;
  std::string text;
  std::vector<std::string> lines;
  if (launcher_bind_read_file(path, text)) lines = launcher_bind_split_lines(text);

  char buf[768];
  snprintf(buf, sizeof buf, "%s = %s", key, value ? value : "");
  const std::string entry = buf;
  snprintf(buf, sizeof buf, "[%s]", section);
  const std::string header = buf;

  if (lines.empty()) {
    lines = {header, entry};
  } else {
    // lines.size() means "not found" for start, and for end it means the section runs to the end
    // of the file.
    size_t start = lines.size(), end = lines.size();
    std::string name;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (!header_name(lines[i], &name)) continue;
      if (start == lines.size()) {
        if (name.size() == strlen(section) && strcasecmp(name.c_str(), section) == 0) start = i;
      } else {
        end = i;
        break;
      }
    }
    if (start == lines.size()) {
      if (!lines.back().empty()) lines.push_back("");
      lines.push_back(header);
      lines.push_back(entry);
    } else {
      size_t found = lines.size();
      for (size_t i = start + 1; i < end && found == lines.size(); ++i)
        if (*launcher_bind_skip_blanks(lines[i].c_str()) != '#' && launcher_bind_line_is_entry(lines[i], key, true))
          found = i;
      for (size_t i = start + 1; i < end && found == lines.size(); ++i) {
        const char* s = launcher_bind_skip_blanks(lines[i].c_str());
        if (*s == '#' && launcher_bind_line_is_entry(s + 1, key, false)) found = i;
      }
      if (found != lines.size()) {
        lines[found] = entry;
      } else {
        // Starting at the header puts the entry directly below it when the section holds only
        // blank lines.
        size_t after = start;
        for (size_t i = start + 1; i < end; ++i)
          if (!is_blank_line(lines[i])) after = i;
        lines.insert(lines.begin() + (long)after + 1, entry);
      }
    }
  }
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  launcher_bind_write_file(path, out);
}

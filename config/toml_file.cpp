// Reads a whole file and hands its bytes to the TOML parser under the file's
// name, so the parser's messages point at the file.
#include "config/toml_file.h"

#include <stdexcept>
#include <string>

#include "config/text_file.h"

namespace CorvaneV4 {

TomlValue parse_toml_file(const std::filesystem::path& path, size_t max_bytes) {
  std::string text, error;
  if (read_text_file(path, text, &error, max_bytes) != TextFileRead::ok)
    throw std::runtime_error("cannot read " + error);
  return toml_read::parse_plain(text, path.string());
}

}  // namespace CorvaneV4

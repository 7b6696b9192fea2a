// Whole-file text access for the configuration files. Reading tells a missing
// file apart from one that exists but cannot be read, so that callers never
// mistake an unreadable file for an empty one. Writing goes through a
// temporary sibling that is flushed to disk and renamed over the target, so a
// crash or a full disk leaves either the old file or the new one, never a
// truncated mix.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace CorvaneV4 {

enum class TextFileRead { ok, missing, unreadable, too_large };

// Reads the whole file into `out` (cleared first). `error` (optional) receives
// the system's reason when the result is not ok. A file of more than
// `max_bytes` is too_large: reading stops as soon as the limit is passed,
// `out` empty.
TextFileRead read_text_file(const std::filesystem::path& path, std::string& out,
                            std::string* error = nullptr, size_t max_bytes = SIZE_MAX);

// Replaces the file's content with `text`. Missing parent directories are
// created. A symbolic link is followed, so the file it names is replaced and
// the link stays. An existing file's permission bits carry over. Returns false
// (with `error` set when given) and leaves the old file untouched on failure.
bool write_text_file_atomic(const std::filesystem::path& path, std::string_view text,
                            std::string* error = nullptr);

}  // namespace CorvaneV4

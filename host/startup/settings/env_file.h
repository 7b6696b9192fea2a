// Where the overlay capture store lives when the environment does not say:
// KEY=VALUE files (".corvane.env", ".env") that a source checkout or an
// installation keeps beside the program. Only the two capture keys are
// taken from them.
#pragma once

#include <filesystem>
#include <string>

struct HostCaptureLocation {
  std::filesystem::path captures_file;  // PSX_OVERLAY_CAPTURES: the store itself
  std::filesystem::path capture_root;   // PSX_OVERLAY_CAPTURE_ROOT: a folder per game under it
};

// The two keys of one file's text: lines trimmed, blank and "#" lines and
// lines without "=" skipped, key and value trimmed, and a value of two or
// more characters wrapped in one kind of quotation mark unwrapped. Relative
// values stay relative.
HostCaptureLocation host_parse_env_text(const std::string& text);

// From the environment (relative values against project_root); else from
// the first file that gives either key, in this order: project_root's
// ".corvane.env" and ".env", then ".corvane.env" in program_dir and its
// ancestors, eight directories in all (relative values against the file's
// directory). Both empty when nothing names a location.
HostCaptureLocation host_capture_location(const std::filesystem::path& project_root,
                                          const std::filesystem::path& program_dir);

// Disc path resolution: turns whatever file the player named (a cue sheet, one
// of its track files, a single-file image, a CHD) into the image to mount and
// the file holding the data track. A raw image that a cue sheet lists is
// mounted through that sheet, so its CD audio tracks exist; a cue sheet that
// cannot be mounted falls back to a raw image of the same disc. Stateless: it
// reads the file system only and never fails (problems go into message).
#pragma once

#include <filesystem>
#include <string>

namespace CorvaneV4 {

struct DiscPathResolution {
  std::filesystem::path requested;  // the given path made absolute
  std::filesystem::path image;      // what to mount
  std::filesystem::path data_file;  // the file holding the data track
  bool uses_cue = false;            // image is a cue sheet whose files all exist and are BINARY
  bool cue_redirected = false;      // a raw image was named; a cue sheet listing it is mounted
  bool raw_fallback = false;        // an unusable cue sheet was named; a raw image is mounted
  std::string message;              // a note for the player; empty when there is nothing to say
};

DiscPathResolution resolve_disc_path(const std::filesystem::path& path);

// The path unchanged when it has a root directory (or making it absolute
// fails), otherwise its absolute form.
std::filesystem::path absolute_or_given(const std::filesystem::path& path);
// Both exist and are the same file, or else the lexically normal forms are equal.
bool paths_name_same_file(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace CorvaneV4

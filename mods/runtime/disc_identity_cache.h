// Remembered mounted-disc identities, so that a start or a disc swap on an
// image seen before does not read the whole image again.
//
// One file, "disc_identities.txt" beside settings.toml, holds for each
// image (the resolved path the reader opens) its identity and the key of
// every file the reader takes bytes from: the image itself, the track files
// of a cue sheet and the .sbi companion (present or absent). A file's key is
// its device, inode, size, and modification and change times in
// nanoseconds, so any change to a file (a rewrite, a replacement, a touch,
// bytes changed in place with the modification time put back, which leaves
// a new change time no call can set back) makes its entry miss and the
// image is hashed again. An identity is only remembered when every file was
// last modified and changed well before the hash began: a write in the same
// timestamp tick as the read could otherwise leave the old key on new bytes.
// The file is a cache and only saves time: one that cannot be trusted
// (damaged, oversized, not a regular file of its own) counts as empty, and
// the file is rewritten atomically as a file of its own, never through a
// link. No folder set (the default) remembers nothing. Guest-independent;
// called on the thread that mounts discs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace PS1 {
class ISOReader;
}

namespace CorvaneV4 {

// One file the identity depends on, as the file system shows it now.
struct DiscFileKey {
  std::string path;
  bool present = false;
  uint64_t device = 0, inode = 0, size = 0;
  int64_t mtime_ns = 0, ctime_ns = 0;
  bool operator==(const DiscFileKey&) const = default;
};

// The files an open reader of `image` takes bytes from, each keyed.
std::vector<DiscFileKey> disc_identity_file_keys(const std::filesystem::path& image, const PS1::ISOReader& reader);

// Where identities are remembered; an empty folder remembers nothing. The
// temporaries a killed remember left there are removed.
void disc_identity_cache_set_folder(const std::filesystem::path& folder);
std::filesystem::path disc_identity_cache_file();

// The remembered identity of `image` whose files still have `keys`.
bool disc_identity_cache_lookup(const std::filesystem::path& image, const std::vector<DiscFileKey>& keys,
                                std::string& identity);
// Remembers `identity` for `image` when every file was last modified and
// changed at least two seconds before `hash_began_ns` (wall clock,
// nanoseconds).
void disc_identity_cache_remember(const std::filesystem::path& image, const std::vector<DiscFileKey>& keys,
                                  const std::string& identity, int64_t hash_began_ns);

// The wall clock in nanoseconds, the base file times are written in.
int64_t disc_identity_wall_clock_ns();

}  // namespace CorvaneV4

// Whole-file access for the configuration files and the other files the
// program replaces whole (memory cards, savestate slots and thumbnails).
// Reading tells a missing file apart from one that exists but cannot be
// read, so that callers never mistake an unreadable file for an empty one.
// Writing goes through a temporary sibling of a name no other writer uses
// (the process id and a counter, created exclusively), which is synced to
// disk and renamed over the target, and the folder is synced after the
// rename: a crash, a full disk or a second program writing the same file
// leaves either an old file or a new one, never a truncated mix. The writer
// holds a lock on its temporary from its creation until the rename, so a
// temporary nobody holds is the leftover of a writer that was killed; such
// leftovers are removed at start-up and at a process's first write of each
// file. Liveness is the lock's, not the process id's, so a writer in another
// pid namespace sharing the folder keeps its work in progress.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace CorvaneV4 {

enum class TextFileRead { ok, missing, unreadable, too_large };

// Reads the whole file into `out` (cleared first). `error` (optional) receives
// the system's reason when the result is not ok. Only a regular file is
// read: a folder, a FIFO or a device is unreadable at once (input_file.h).
// A file of more than `max_bytes` is too_large: reading stops as soon as
// the limit is passed, `out` empty.
TextFileRead read_text_file(const std::filesystem::path& path, std::string& out,
                            std::string* error = nullptr, size_t max_bytes = SIZE_MAX);

// What write_text_file_atomic does with a symbolic link at the path.
enum class AtomicLink {
  follow,   // the file the link names is replaced and the link stays
  replace,  // the link itself is replaced by a file of its own; what it named is untouched
};

// Replaces the file's content with `text`. Missing parent directories are
// created. A symbolic link is followed or replaced as `link` says. An
// existing file's permission bits carry over. Returns false (with `error` set
// when given) and leaves the old file untouched on failure.
bool write_text_file_atomic(const std::filesystem::path& path, std::string_view text,
                            std::string* error = nullptr, AtomicLink link = AtomicLink::follow);

// Removes from folder (the working folder when empty) the temporaries that
// write_text_file_atomic left behind for the file named `target`
// ("<target>.tmp<pid>-<n>", the pid a positive pid_t and n one of the
// writer's attempts) and that no writer holds. Returns how many it removed.
std::size_t remove_stale_temporaries(const std::filesystem::path& folder, std::string_view target);
// The same for every target name that `ours` accepts.
std::size_t remove_stale_temporaries(const std::filesystem::path& folder,
                                     const std::function<bool(std::string_view target)>& ours);
// The same for the file at `file`, in its folder, once a process: the
// start-ups of the program's files and write_text_file_atomic's first write
// of each share it, so no folder is swept twice for one file.
void remove_stale_temporaries_of(const std::filesystem::path& file);
// Removes the regular file at `path` when no writer holds its lock (a
// symbolic link, a folder or another kind of file stays); true when removed.
bool remove_unheld_file(const std::filesystem::path& path);

// The system calls of write_text_file_atomic, as a table a test replaces
// with a recording double to see their order. Null restores the real
// calls; not to be swapped while a write runs.
struct AtomicFileOps {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*write)(int fd, const void* data, size_t size);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
};
void set_atomic_file_ops(const AtomicFileOps* ops);

}  // namespace CorvaneV4

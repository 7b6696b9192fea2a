// Opening the files the program reads: settings, game and input files,
// memory cards, savestate slots and thumbnails, cue sheets, track files and
// disc images, SBI files, BIOS images, replays and mod files.
//
// Something other than a file may stand at such a path. An open of a FIFO
// waits for a writer, past every stop signal; a folder opens but fails its
// reads; a device such as /dev/zero never ends. So a path is taken only when
// it names a regular file (or, for a disc image, a block device), which is
// looked at before it is opened and again once it is open (it may have been
// swapped in between), and the open itself never waits. Symbolic links are
// followed: what counts is what they name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace CorvaneV4 {

enum class InputFileStatus { ok, missing, unreadable };

// What may be taken: a regular file, or for a disc image a block device too.
enum class InputFileKind { regular, disc_image };

struct InputFile {
  int fd = -1;  // open for reading (close it with ::close); -1 unless ok
  InputFileStatus status = InputFileStatus::missing;
  // Why it failed: the errno of the look or the open (missing is ENOENT),
  // EISDIR for a folder, or 0 when the path names something else that is
  // not a file of the kind taken (a FIFO, a socket, a device).
  int error = 0;
  bool wrong_kind = false;  // the path names something, but not a file of the kind taken
  uint64_t size = 0;        // bytes, when ok
};

// Opens path for reading (close-on-exec, never the controlling terminal).
// Never waits, and never opens what it does not take.
InputFile open_input_file(const char* path, InputFileKind kind = InputFileKind::regular);

// What open_input_file answers for path with nothing left open (fd -1):
// whether it would be taken, and its size.
InputFile probe_input_file(const char* path, InputFileKind kind = InputFileKind::regular);

// Reads fd from where it stands to its end, appending to out: 0 once the end
// is reached, else the errno of the read that failed, or EFBIG as soon as out
// holds more than max_bytes. The descriptor stays open.
int read_input_to_end(int fd, std::string& out, size_t max_bytes = SIZE_MAX);

// The same as a stdio stream for binary reading, or null; *file (when
// given) receives the outcome as above, its fd the stream's.
FILE* open_input_stream(const char* path, InputFile* file = nullptr, InputFileKind kind = InputFileKind::regular);

// The reason a failed open gives: the system's text for its errno ("Is a
// directory" for a folder), else "not a regular file".
std::string input_file_reason(const InputFile& file);

}  // namespace CorvaneV4

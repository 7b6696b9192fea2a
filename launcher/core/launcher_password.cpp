// The game password of the launcher model (see launcher_media.h). A text
// store keeps the password as the file's first line; a binary store keeps
// a 22-byte record inside a save file: "TAVPASS" and a NUL, version 1, the
// twelve digits as bytes 1..8 and a check byte over the digits. Only a
// regular file is read or updated: a FIFO or a device in a store's place
// holds no password, and is never waited on.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "config/input_file.h"
#include "config/text_file.h"
#include "launcher/core/launcher_media.h"

namespace {

constexpr size_t kRecordBytes = 22;
constexpr int kDigits = 12;

uint8_t check_byte(const uint8_t* digits) {
  uint8_t h = uint8_t(0x9A ^ digits[0]);
  for (int i = 1; i < kDigits; ++i) h = uint8_t((h * 33) ^ digits[i]);
  return h;
}

bool has_binary_store(const LauncherModel* m) {
  return m->password_files2.path && m->password_files2.path[0];
}

long record_offset(const LauncherModel* m) {
  return m->password_files2.value2 > 0 ? long(m->password_files2.value2) : 0;
}

void reload_text(LauncherModel* m) {
  const char* path = m->password_files.path;
  if (!path || !path[0]) return;
  FILE* f = CorvaneV4::open_input_stream(path);
  if (!f) return;
  char line[128];
  if (fgets(line, sizeof line, f)) {
    size_t n = strcspn(line, "\n");
    line[n] = '\0';
    while (n && (line[n - 1] == '\r' || line[n - 1] == '\n')) line[--n] = '\0';
    memcpy(m->password_text, line, n + 1);
  }
  fclose(f);
}

void reload_binary(LauncherModel* m) {
  FILE* f = CorvaneV4::open_input_stream(m->password_files2.path);
  if (!f) return;
  uint8_t r[kRecordBytes];
  const long offset = record_offset(m);
  const bool read = (offset == 0 || fseek(f, offset, SEEK_SET) == 0) && fread(r, 1, sizeof r, f) == sizeof r;
  fclose(f);
  if (!read || memcmp(r, "TAVPASS", 8) != 0 || r[8] != 1) return;
  const uint8_t* d = r + 9;
  for (int i = 0; i < kDigits; ++i)
    if (d[i] < 1 || d[i] > 8) return;
  if (check_byte(d) != r[21]) return;
  snprintf(m->password_text, sizeof m->password_text, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1], d[2], d[3], d[4],
           d[5], d[6], d[7], d[8], d[9], d[10], d[11]);
}

// The save file for update, created when missing; null when something other
// than a regular file stands at the path (a write into a FIFO nobody reads
// would wait once its buffer is full).
FILE* open_for_update(const char* path) {
  struct stat st;
  if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) return nullptr;
  const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) return nullptr;
  FILE* f = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fdopen(fd, "r+b") : nullptr;
  if (!f) {
    close(fd);
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return f;
}

// The twelve digits of text, skipping blanks and '-': false for any other
// character or another count.
bool parse_digits(const char* text, uint8_t* digits) {
  int n = 0;
  for (const char* c = text ? text : ""; *c; ++c) {
    if (strchr(" \t\r\n-", *c)) continue;
    if (*c < '1' || *c > '8' || n == kDigits) return false;
    digits[n++] = uint8_t(*c - '0');
  }
  return n == kDigits;
}

void commit_binary(const LauncherModel* m, const char* text) {
  uint8_t r[kRecordBytes] = {'T', 'A', 'V', 'P', 'A', 'S', 'S', 0, 1};
  if (!parse_digits(text, r + 9)) return;
  r[21] = check_byte(r + 9);
  const long offset = record_offset(m);
  long length = m->password_files2.value > 0 ? long(m->password_files2.value) : 2048;
  if (offset + 21 >= length) length = offset + long(kRecordBytes);
  const char* path = m->password_files2.path;
  FILE* f = open_for_update(path);
  if (!f) return;
  long end = fseek(f, 0, SEEK_END) == 0 ? ftell(f) : -1;
  if (end < 0) end = 0;  // no end to seek: the whole length is appended
  static const uint8_t zeros[256] = {};
  for (long left = length - end; left > 0; left -= long(sizeof zeros))
    if (fwrite(zeros, 1, left < long(sizeof zeros) ? size_t(left) : sizeof zeros, f) == 0) break;
  if (fseek(f, offset, SEEK_SET) == 0) fwrite(r, 1, sizeof r, f);
  fclose(f);
}

}  // namespace

void launcher_model_password_reload(LauncherModel* m) {
  if (!m) return;
  m->password_text[0] = '\0';
  if (has_binary_store(m)) reload_binary(m);
  else reload_text(m);
}

void launcher_model_password_commit(LauncherModel* m, const char* text) {
  if (!m) return;
  if (has_binary_store(m)) {
    commit_binary(m, text);
  } else if (m->password_files.path && m->password_files.path[0]) {
    // Through a temporary sibling: a failed write keeps the old password.
    CorvaneV4::write_text_file_atomic(m->password_files.path, std::string(text ? text : "") + "\n");
  }
  launcher_model_password_reload(m);
}

// The overlay capture store's files (see overlay_capture.h): snapshots of
// the interpreter's evidence, the capture file's layout, and the commit into
// the store path, the content-addressed history directory and the durable
// history file. Automatic capture and preservation are in
// overlay_autocapture.cpp.
#include "runtime/core/overlays/overlay_capture.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "config/input_file.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/cpu/dirty_ram_dispatch.h"
#include "runtime/core/cpu/interpreter.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/overlays/overlay_capture_internal.h"
#include "runtime/core/overlay_static.h"

// The translated overlay images come with the generated glue; a build
// without it has none.
#pragma weak psx_overlay_static_image_known

namespace overlay_capture {

// Turns interpreter evidence into committed files around this one shared state. A view of bitmaps,
// counts and RAM becomes JSON text in a temporary file, and overlay_capture_commit digests that
// file, files it under its digest and renames it over the store path. The path mutex guards the
// store path and its history directory, while the commit mutex serialises commits and guards the
// durable-history fields. Where both are needed the commit mutex is taken first, so keep that
// order.
Store g_store;

namespace {

// The digest names the history files, so changing either constant would stop captures already on
// disk from being recognised as duplicates.
constexpr uint64_t kFnvBasis = 0x14650FB0739D0383ull, kFnvPrime = 0x100000001B3ull;
// One page is 1024 RAM words, hence 32 words of an evidence bitmap.
constexpr uint32_t kPage = 4096;

// Falls back to the default size while the configured size is still zero.
uint32_t ram_size() { return g_psx_ram_size ? g_psx_ram_size : PSX_RAM_BYTES_DEFAULT; }

// Word 0x4001 is bit 1 of map[512], since 0x4001 = 512 * 32 + 1.
bool bit(const uint32_t* map, uint32_t index) { return (map[index >> 5] >> (index & 31)) & 1; }

// ---- Files -------------------------------------------------------------------

bool write_all(int fd, const void* data, size_t n) {
  // A write may take only part of the data, so the loop advances by what was taken. An interrupted
  // call is retried, and a zero-byte result counts as failure so that the loop cannot spin.
  const char* p = static_cast<const char*>(data);
  while (n) {
    const ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

// The store's files are read through the input-file opener: a FIFO or a
// device in a history file's place is no file, at once.
bool read_file(const std::string& path, std::string* out) {
  FILE* f = CorvaneV4::open_input_stream(path.c_str());
  if (!f) return false;
  out->clear();
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  // fread returns 0 both at the end of the file and on an error; only ferror tells them apart. On
  // an error, out may hold part of the file.
  const bool ok = !ferror(f);
  fclose(f);
  return ok;
}

// Copies src to dst through a synced temporary and a rename.
bool copy_file(const std::string& src, const std::string& dst, const std::string& temp) {
  // The data is synced before the rename, so dst should not appear under its name with partial
  // contents after a crash. temp must be on the same filesystem as dst, because rename does not
  // cross filesystems.
  std::string bytes;
  if (!read_file(src, &bytes)) return false;
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = write_all(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
  // close comes first in the condition so that the descriptor is released even after a failed
  // write; its own error counts too.
  ok = close(fd) == 0 && ok;
  if (ok && rename(temp.c_str(), dst.c_str()) != 0) ok = false;
  if (!ok) unlink(temp.c_str());
  return ok;
}

bool same_content(const std::string& a, const std::string& b) {
  std::string x, y;
  // An unreadable file compares as different, which makes a commit pick another history name
  // rather than assume a duplicate.
  return read_file(a, &x) && read_file(b, &y) && x == y;
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// ---- Capture text ------------------------------------------------------------

void base64(const uint8_t* p, size_t n, std::string* out) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < n; i += 3) {
    // Missing bytes of the last group count as zero and their characters become "=". The single
    // byte 0x4D gives v = 0x4D0000, indices 19 and 16, and so "TQ==".
    const uint32_t a = p[i], b = i + 1 < n ? p[i + 1] : 0, c = i + 2 < n ? p[i + 2] : 0;
    const uint32_t v = a << 16 | b << 8 | c;
    out->push_back(kAlphabet[(v >> 18) & 63]);
    out->push_back(kAlphabet[(v >> 12) & 63]);
    out->push_back(i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=');
    out->push_back(i + 2 < n ? kAlphabet[v & 63] : '=');
  }
}

void hex_pc(uint32_t word, std::string* out) {
  char b[16];
  // Turns a RAM word index into a quoted guest address: word 0x4000 is byte 0x10000 and prints as
  // "0x80010000".
  snprintf(b, sizeof b, "\"0x%08X\"", (word * 4) | 0x80000000u);
  out->append(b);
}

// The list is in ascending address order, and "[]" when no bit is set in the range.
void pc_list(const uint32_t* map, uint32_t first, uint32_t words, std::string* out) {
  out->push_back('[');
  bool any = false;
  for (uint32_t w = first; w < first + words; ++w) {
    if (!bit(map, w)) continue;
    if (any) out->append(", ");
    hex_pc(w, out);
    any = true;
  }
  out->push_back(']');
}

// size already includes the guard bytes, and start and size must be multiples of 4. One page at
// 0x10000 with its guard is written with size 4100 and guard_bytes 4, and its lists cover 1025
// words.
void region_json(const View& v, uint32_t start, uint32_t size, uint32_t guard, std::string* out) {
  char line[128];
  out->append("  {\n    \"schema\": \"corvane overlay capture v2\",\n");
  snprintf(line, sizeof line, "    \"load_addr\": \"0x%08X\",\n    \"size\": %u,\n    \"guard_bytes\": %u,\n",
           start | 0x80000000u, size, guard);
  out->append(line);
  out->append("    \"bytes_b64\": \"");
  base64(v.ram + start, size, out);
  out->append("\",\n    \"executed_pcs\": ");
  const uint32_t first = start / 4, words = size / 4;
  pc_list(v.exec, first, words, out);
  out->append(",\n    \"executed_pc_counts\": {");
  bool any = false;
  for (uint32_t w = first; w < first + words; ++w) {
    // Words without a count are left out, so a missing address means zero.
    if (!v.counts[w]) continue;
    if (any) out->append(", ");
    hex_pc(w, out);
    snprintf(line, sizeof line, ": %u", v.counts[w]);
    out->append(line);
    any = true;
  }
  out->append("},\n    \"dispatch_entry_pcs\": ");
  pc_list(v.dispatch, first, words, out);
  // Static function entries are not known here, so that list stays empty, and the seeds repeat the
  // dispatcher's entry points.
  out->append(",\n    \"function_entry_pcs\": [],\n    \"seeds\": ");
  pc_list(v.dispatch, first, words, out);
  out->append("\n  }");
}

// Looks at both bitmaps because a word can be marked as a dispatch entry without being marked as
// executed, or the other way round.
bool region_has_evidence(const View& v, uint32_t start, uint32_t size) {
  for (uint32_t w = start / 4; w < (start + size) / 4; ++w)
    if (bit(v.exec, w) || bit(v.dispatch, w)) return true;
  return false;
}

// The capture text of a view: the regions of three page bands.
std::string capture_text(const View& v) {
  std::string out = "[\n";
  // Adjacent marked pages merge into one region, but not across a band edge. With 2 MB of RAM and
  // a floor of 0x80098000, the bands are pages 0 to 15, 16 to 151 and 152 to 511, so a run over
  // pages 150 to 153 becomes two regions.
  const uint32_t pages = v.ram_size / kPage;
  uint32_t floor_page = (g_overlay_region_floor & 0x1FFFFFFFu) / kPage;
  // Clamping keeps the bands ordered and inside RAM; a floor below page 16 just leaves the middle
  // band empty.
  floor_page = std::min(std::max(floor_page, 16u), pages);
  const uint32_t bands[3][2] = {{0, std::min(16u, pages)}, {std::min(16u, pages), floor_page}, {floor_page, pages}};
  bool first = true;
  for (const auto& band : bands) {
    for (uint32_t p = band[0]; p < band[1];) {
      if (!bit(v.pages, p)) {
        ++p;
        continue;
      }
      uint32_t q = p;
      while (q < band[1] && bit(v.pages, q)) ++q;
      const uint32_t start = p * kPage, size = (q - p) * kPage;
      // One extra word after the last page is captured with the region, except at the very top of
      // RAM where no such word exists.
      const uint32_t guard = start + size + 4 <= v.ram_size ? 4 : 0;
      p = q;
      // The guard word is part of this test. Regions without evidence are dropped before the
      // separator is written, which keeps the commas right.
      if (!region_has_evidence(v, start, size + guard)) continue;
      if (!first) out.append(",\n");
      region_json(v, start, size + guard, guard, &out);
      first = false;
    }
  }
  out.append("\n]\n");
  return out;
}

// ---- Durable history ---------------------------------------------------------

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(char(c));
    } else if (c < 0x20) {
      char b[8];
      snprintf(b, sizeof b, "\\u%04X", c);
      out.append(b);
    } else {
      out.push_back(char(c));
    }
  }
  return out + "\"";
}

// JSON with every whitespace byte outside string literals removed.
std::string minify(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // The escaped flag makes an escaped quote stay inside its string, so the blanks after it are
  // kept. Removing line breaks matters because a history record must fit on one line.
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      out.push_back(c);
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    if (c == '"') in_string = true;
    out.push_back(c);
  }
  return out;
}

void append_history_line(const std::string& line) {
  Store& s = g_store;
  const int fd = open(s.addendum.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  bool ok = fd >= 0;
  if (ok) {
    // An earlier append that was cut short can leave the file without a final line feed. One is
    // added first, so the new record does not join the broken line. An empty file skips this
    // because last starts as a line feed.
    const off_t end = lseek(fd, 0, SEEK_END);
    char last = '\n';
    if (end > 0 && pread(fd, &last, 1, end - 1) != 1) ok = false;
    if (ok && last != '\n') ok = write_all(fd, "\n", 1);
    ok = ok && write_all(fd, line.data(), line.size()) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
  }
  // A failure is only reported, not returned, so the callers carry on as after a success.
  if (!ok) fprintf(stderr, "corvane: failed to append overlay capture history %s\n", s.addendum.c_str());
}

void durable_history(const std::string& history_file, const char* reason, uint64_t digest) {
  Store& s = g_store;
  // Only a repeat of the digest logged last is skipped; the sequence A, B, A gives three records.
  // The caller must hold the commit mutex, which protects the sequence number and the last digest.
  if (!s.durable || digest == s.last_appended) return;
  ++s.history_seq;
  char hex[24];
  snprintf(hex, sizeof hex, "%016llX", (unsigned long long)digest);
  const auto head = [&](int version) {
    // The version is appended as a single character, so it must stay below 10.
    return std::string("{\"schema\":\"corvane overlay capture addendum v") + char('0' + version) + "\",\"game\":" +
           json_string(s.game_tag) + ",\"session\":" + json_string(s.session_tag) + ",\"sequence\":" +
           std::to_string(s.history_seq) + ",\"reason\":" + json_string(reason) + ",\"fnv64\":\"" + hex + "\",";
  };
  // Version 1 records carry the whole capture inline, whereas version 2 records only name a
  // snapshot file.
  const auto v1 = [&] {
    std::string text;
    read_file(history_file, &text);
    append_history_line(head(1) + "\"captures\":" + minify(text) + "}\n");
  };
  if (s.immutable_dir.empty()) {
    v1();
    s.last_appended = digest;
    return;
  }
  char name[1024];
  snprintf(name, sizeof name, "%s/%s_%s_%04u_%016llX.json", s.immutable_dir.c_str(), s.game_tag.c_str(),
           s.session_tag.c_str(), s.history_seq, (unsigned long long)digest);
  const std::string temp = std::string(name) + ".tmp-p" + std::to_string(getpid());
  // The snapshot is in place before the record that names it is appended.
  if (copy_file(history_file, name, temp)) {
    append_history_line(head(2) + "\"snapshot\":" + json_string(name) + "}\n");
    s.last_appended = digest;
  } else {
    fprintf(stderr, "corvane: failed to persist overlay capture snapshot %s\n", name);
    // The capture goes inline so that it is still logged. The last digest is not updated on this
    // path, so the next commit with the same content tries the snapshot again.
    v1();
  }
}

// History files of this store: 16 hex digits, an optional "-N", ".json".
bool history_name(const char* name) {
  // A shorter name is rejected at its terminating NUL, which is not a hex digit, so nothing beyond
  // it is read. Temporary copies end in ".tmp" and fail the final comparison.
  size_t i = 0;
  for (; i < 16; ++i)
    if (!isxdigit(static_cast<unsigned char>(name[i]))) return false;
  if (name[i] == '-') {
    ++i;
    if (!isdigit(static_cast<unsigned char>(name[i]))) return false;
    while (isdigit(static_cast<unsigned char>(name[i]))) ++i;
  }
  return !strcmp(name + i, ".json");
}

// Keeps the newest OVERLAY_CAPTURE_HISTORY_KEEP history files.
void prune_history(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  struct Entry {
    struct timespec mtime;
    std::string path;
  };
  std::vector<Entry> files;
  while (dirent* e = readdir(d)) {
    // Files with other names are neither counted nor deleted, so foreign files in the directory
    // survive.
    if (!history_name(e->d_name)) continue;
    const std::string path = dir + "/" + e->d_name;
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) files.push_back({st.st_mtim, path});
  }
  closedir(d);
  if (files.size() <= OVERLAY_CAPTURE_HISTORY_KEEP) return;
  // Newest first, with nanoseconds and then the path breaking ties so that the order is well
  // defined.
  std::sort(files.begin(), files.end(), [](const Entry& a, const Entry& b) {
    if (a.mtime.tv_sec != b.mtime.tv_sec) return a.mtime.tv_sec > b.mtime.tv_sec;
    if (a.mtime.tv_nsec != b.mtime.tv_nsec) return a.mtime.tv_nsec > b.mtime.tv_nsec;
    return a.path > b.path;
  });
  for (size_t i = OVERLAY_CAPTURE_HISTORY_KEEP; i < files.size(); ++i) unlink(files[i].path.c_str());
}

}  // namespace

// ---- Snapshots ---------------------------------------------------------------

struct Snapshot {
  // The pointers in the view refer to the vectors below, so the view is valid only as long as this
  // object. ram stays empty when the snapshot reads live RAM.
  View view;
  std::vector<uint8_t> ram;
  std::vector<uint32_t> dispatch, exec, counts, pages;
};

// The view borrows the interpreter's own arrays and the caller's page vector. That vector must
// outlive the view and must not be resized. Its bits start cleared, for mark_pages to fill.
View live_view(std::vector<uint32_t>* pages) {
  View v;
  v.ram = g_psx_ram;
  v.ram_size = ram_size();
  v.exec = g_dirty_ram_exec_pc_bitmap;
  v.dispatch = g_dirty_ram_dispatch_pc_bitmap;
  v.counts = g_dirty_ram_exec_pc_counts;
  pages->assign((v.ram_size / kPage + 31) / 32, 0);
  v.pages = pages->data();
  return v;
}

// Marks the pages of [low, high) that hold an executed bit.
void mark_pages(View* v, uint32_t* pages, uint32_t low, uint32_t high, bool widen) {
  high = std::min(high, v->ram_size);
  // Widening adds a page at each side where RAM has room. For 0x10000 to 0x10010 the range becomes
  // 0xF000 to 0x11010, which covers pages 15 to 17.
  if (widen) {
    if (high + kPage <= v->ram_size) high += kPage;
    if (low >= kPage) low -= kPage;
  }
  // The end is rounded up so that a partly covered page is examined whole. Bits are only ever set
  // here, so the page map must be zeroed beforehand.
  for (uint32_t p = low / kPage; p < (high + kPage - 1) / kPage; ++p) {
    const uint32_t* words = v->exec + p * (kPage / 4 / 32);
    for (uint32_t i = 0; i < kPage / 4 / 32; ++i)
      if (words[i]) {
        pages[p >> 5] |= 1u << (p & 31);
        break;
      }
  }
}

// Drops the evidence of words inside translated overlay images.
void drop_translated(uint32_t* exec, uint32_t* dispatch, uint32_t* counts, uint32_t words) {
  // The function is a weak symbol, so its address is null in a build without the generated glue
  // and all evidence is kept.
  if (!&psx_overlay_static_image_known) return;
  for (uint32_t i = 0; i < words / 32; ++i) {
    uint32_t any = exec[i] | dispatch[i];
    // Visits the set bits from the lowest up. The loop condition keeps zero away from
    // __builtin_ctz, whose result is undefined for it.
    while (any) {
      const uint32_t b = uint32_t(__builtin_ctz(any));
      any &= any - 1;
      // Bit 1 of bitmap word 512 is RAM word 0x4001, guest address 0x80010004.
      const uint32_t w = i * 32 + b;
      if (!psx_overlay_static_image_known((w * 4) | 0x80000000u)) continue;
      exec[i] &= ~(1u << b);
      dispatch[i] &= ~(1u << b);
      counts[w] = 0;
    }
  }
}

Snapshot* take(uint32_t low, uint32_t high, bool copy_ram, bool widen) {
  // Running out of memory gives null instead of an exception, both for the object and for its
  // vectors.
  Snapshot* s = new (std::nothrow) Snapshot;
  if (!s) return nullptr;
  const uint32_t size = ram_size(), words = size / 4;
  try {
    if (copy_ram) s->ram.assign(g_psx_ram, g_psx_ram + size);
    s->exec.assign(g_dirty_ram_exec_pc_bitmap, g_dirty_ram_exec_pc_bitmap + words / 32);
    s->dispatch.assign(g_dirty_ram_dispatch_pc_bitmap, g_dirty_ram_dispatch_pc_bitmap + words / 32);
    s->counts.assign(g_dirty_ram_exec_pc_counts, g_dirty_ram_exec_pc_counts + words);
    s->pages.assign((size / kPage + 31) / 32, 0);
  } catch (...) {
    delete s;
    return nullptr;
  }
  // Must run before mark_pages, or pages holding only translated code would still be marked. It
  // edits the copies, so the interpreter's live evidence stays as it was.
  drop_translated(s->exec.data(), s->dispatch.data(), s->counts.data(), words);
  View& v = s->view;
  // Without a copy the view reads RAM as it is when the text is built, so such a snapshot must be
  // written before the guest runs on.
  v.ram = copy_ram ? s->ram.data() : g_psx_ram;
  v.ram_size = size;
  v.exec = s->exec.data();
  v.dispatch = s->dispatch.data();
  v.counts = s->counts.data();
  v.pages = s->pages.data();
  mark_pages(&v, s->pages.data(), low, high, widen);
  // Numbers rise with each completed snapshot, which lets a commit tell a late older capture from
  // a newer one.
  v.sequence = ++g_store.sequence;
  return s;
}

void free_snapshot(Snapshot* s) { delete s; }

// A null snapshot, as left by a failed take, gives 0 just like a failed commit.
uint64_t commit_snapshot(const Snapshot* s, const char* reason) { return s ? commit_view(s->view, reason) : 0; }

int write_view_file(const View& v, const char* path) {
  if (!v.ram) return 0;
  const std::string text = capture_text(v);
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  // The contents are synced here, so a later rename of this file publishes complete data.
  bool ok = write_all(fd, text.data(), text.size()) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok) unlink(path);
  return ok ? 1 : 0;
}

uint64_t commit_view(const View& v, const char* reason) {
  char temp[OVERLAY_CAPTURE_PATH_BYTES + 64];
  pthread_mutex_lock(&g_store.path_mutex);
  // The temporary file lies beside the store, which keeps the final rename on one filesystem. The
  // process id and the sequence number keep concurrent writers apart.
  snprintf(temp, sizeof temp, "%s.%lu.%llu.tmp", g_store.path, (unsigned long)getpid(),
           (unsigned long long)v.sequence);
  pthread_mutex_unlock(&g_store.path_mutex);
  if (!write_view_file(v, temp)) return 0;
  // The commit takes over the temporary file and removes or renames it whatever the outcome.
  return overlay_capture_commit(temp, reason, v.sequence);
}

uint64_t capture_now(const char* reason, uint32_t low, uint32_t high, bool widen) {
  // RAM is not copied, which saves the large allocation; this works because the text is built and
  // committed before the call returns.
  Snapshot* s = take(low, high, false, widen);
  if (!s) return 0;
  const uint64_t digest = commit_view(s->view, reason);
  free_snapshot(s);
  return digest;
}

std::string history_tag(const char* name) {
  if (!name || !*name) return "UNKNOWN";
  std::string tag;
  // Each byte outside the kept set becomes one underscore, so "Game: 2" gives "Game__2". The tag
  // ends up in file names, where a slash would otherwise start a new folder.
  for (const char* p = name; *p && tag.size() < 63; ++p) {
    const char c = *p;
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    tag += keep ? c : '_';
  }
  return tag;
}

void set_store_path(const char* path) {
  Store& s = g_store;
  // All three paths change under one lock. For "caps/a.json" the history directory is
  // "caps/a.json.d" and the log is "caps/overlay_captures.addendum.jsonl".
  pthread_mutex_lock(&s.path_mutex);
  snprintf(s.path, sizeof s.path, "%s", path);
  s.history_dir = std::string(path) + ".d";
  const char* slash = strrchr(path, '/');
  const std::string dir = slash ? std::string(path, size_t(slash - path)) : ".";
  // A store directly under the root leaves dir empty and uses "/", while a path without a slash
  // uses the current folder.
  s.addendum = (dir.empty() ? std::string("/") : dir) + "/overlay_captures.addendum.jsonl";
  pthread_mutex_unlock(&s.path_mutex);
}

}  // namespace overlay_capture

using namespace overlay_capture;

// Gives the opaque type of the C interface a body, with nothing added to the internal snapshot.
struct OverlayCaptureSnapshot : Snapshot {};

OverlayCaptureSnapshot* overlay_capture_snapshot_take(uint32_t low, uint32_t high) {
  // RAM is copied, so the snapshot can be written on another thread while the guest keeps changing
  // memory.
  return static_cast<OverlayCaptureSnapshot*>(take(low, high, true, true));
}

void overlay_capture_snapshot_free(OverlayCaptureSnapshot* s) { free_snapshot(s); }
uint64_t overlay_capture_snapshot_sequence(const OverlayCaptureSnapshot* s) { return s ? s->view.sequence : 0; }

int overlay_capture_write_snapshot_file(const OverlayCaptureSnapshot* s, const char* path) {
  return s && path ? write_view_file(s->view, path) : 0;
}

uint64_t overlay_capture_snapshot_commit(const OverlayCaptureSnapshot* s, const char* reason) {
  return s ? commit_view(s->view, reason) : 0;
}

uint64_t overlay_capture_file_digest(const char* path) {
  FILE* f = CorvaneV4::open_input_stream(path);
  if (!f) return 0;
  uint64_t h = kFnvBasis;
  unsigned char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0)
    for (size_t i = 0; i < n; ++i) h = (h ^ buf[i]) * kFnvPrime;
  const bool ok = !ferror(f);
  fclose(f);
  return ok ? h : 0;
}

uint64_t overlay_capture_commit(const char* temp_path, const char* reason, uint64_t sequence) {
  Store& s = g_store;
  const uint64_t digest = overlay_capture_file_digest(temp_path);
  if (!digest) {
    unlink(temp_path);
    return 0;
  }
  // Held to the end, because choosing a free history name, comparing sequence numbers and logging
  // must act as one step.
  pthread_mutex_lock(&s.commit_mutex);
  pthread_mutex_lock(&s.path_mutex);
  // Copies are taken so that a path change during the commit cannot split it between two stores.
  const std::string path = s.path, history_dir = s.history_dir;
  pthread_mutex_unlock(&s.path_mutex);
  mkdir(history_dir.c_str(), 0755);
  char name[OVERLAY_CAPTURE_PATH_BYTES + 64];
  snprintf(name, sizeof name, "%s/%016llX.json", history_dir.c_str(), (unsigned long long)digest);
  // An existing file with the same contents is reused. If the digest matches but the contents
  // differ, "-1", "-2" and so on are tried until a name is free or its contents match.
  for (unsigned n = 1; exists(name) && !same_content(name, temp_path); ++n)
    snprintf(name, sizeof name, "%s/%016llX-%u.json", history_dir.c_str(), (unsigned long long)digest, n);
  bool history_ok = true;
  if (!exists(name)) {
    const std::string temp =
        std::string(name) + "." + std::to_string(getpid()) + "." + std::to_string(sequence) + ".tmp";
    // The history copy is made first, since the rename below takes the temporary file away.
    history_ok = copy_file(temp_path, name, temp);
    if (!history_ok) fprintf(stderr, "corvane: ERROR: additive capture history write failed: %s\n", strerror(errno));
    else prune_history(history_dir);
  }
  // Writers can finish out of order. If sequence 9 is already in place, a late 7 still enters the
  // history but does not replace the latest capture.
  if (sequence < s.highest_committed) {
    unlink(temp_path);
  } else if (rename(temp_path, path.c_str()) != 0) {
    fprintf(stderr, "corvane: ERROR: latest capture write failed: %s\n", strerror(errno));
    unlink(temp_path);
  } else {
    s.highest_committed = sequence;
  }
  // Runs only when the history file exists, because the record is built from that file.
  if (history_ok) durable_history(name, reason ? reason : "", digest);
  pthread_mutex_unlock(&s.commit_mutex);
  // The result reflects the history copy alone; a failed rename to the store path is reported but
  // still returns the digest.
  return history_ok ? digest : 0;
}

int overlay_capture_set_path(const char* path) {
  if (!path || !*path) path = "overlay_captures.json";
  const size_t length = strlen(path);
  // The limit counts the terminating NUL, so 767 bytes is the longest path accepted. A rejected
  // path leaves the previous one in use.
  if (length >= OVERLAY_CAPTURE_PATH_BYTES) {
    fprintf(stderr, "corvane: overlay capture path is too long (%zu bytes)\n", length);
    return 0;
  }
  // The path is set before the writer starts, so the writer does not begin without one.
  set_store_path(path);
  preserve_writer_start();
  return 1;
}

void overlay_capture_set_out_dir(const char* directory) {
  const std::string path = std::string(directory && *directory ? directory : ".") + "/overlay_captures.json";
  overlay_capture_set_path(path.c_str());
}

void overlay_capture_init(const char* directory) {
  // The settings are read before the path is set, because setting the path also starts the
  // preservation writer.
  private_execution_read_settings();
  overlay_capture_set_out_dir(directory);
}

const char* overlay_capture_path(void) { return g_store.path; }
// Any non-zero value is stored and returned as 1.
int overlay_capture_set_enabled(int on) { return g_store.enabled = on ? 1 : 0; }
int overlay_capture_enabled(void) { return g_store.enabled; }

void overlay_capture_configure_history(int durable, const char* immutable_dir, const char* game_name) {
  Store& s = g_store;
  // The commit mutex keeps a running commit from mixing the old and the new identity in one
  // record.
  pthread_mutex_lock(&s.commit_mutex);
  s.durable = durable ? 1 : 0;
  s.immutable_dir = immutable_dir ? immutable_dir : "";
  s.game_tag = history_tag(game_name);
  char stamp[32] = "";
  const time_t now = time(nullptr);
  struct tm utc;
  if (gmtime_r(&now, &utc)) strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  // The UTC time and the process id tell runs apart, so snapshot names can restart their sequence
  // number at 1.
  s.session_tag = std::string(stamp) + "-p" + std::to_string(getpid());
  s.history_seq = 0;
  // Forgetting the last digest makes the new session log its first capture even if the content is
  // unchanged.
  s.last_appended = 0;
  const std::string addendum = s.addendum;
  pthread_mutex_unlock(&s.commit_mutex);
  if (!s.durable) return;
  const bool has_immutable = !s.immutable_dir.empty();
  printf("corvane: durable overlay capture history enabled (%s%s%s)\n", addendum.c_str(),
         has_immutable ? "; immutable dir=" : "", has_immutable ? s.immutable_dir.c_str() : "");
}

uint64_t overlay_capture_write_json(void) {
  // A non-empty value names a file that receives raw RAM in addition to the normal capture. The
  // outcome of this write does not affect the returned digest.
  if (const char* raw = getenv("PSX_OVERLAY_PRIVATE_RAM_SNAPSHOT")) {
    if (*raw && g_psx_ram) {
      const int fd = open(raw, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      bool ok = fd >= 0 && write_all(fd, g_psx_ram, ram_size()) && fsync(fd) == 0;
      if (fd >= 0) ok = close(fd) == 0 && ok;
      if (!ok) unlink(raw);
    }
  }
  // The range already spans all of RAM, so widening would add nothing.
  return capture_now("shutdown-or-manual", 0, ram_size(), false);
}

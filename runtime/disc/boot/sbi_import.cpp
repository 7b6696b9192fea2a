// SBI import (see sbi_setup.h) and the launcher's SBI-import callback. Every
// check, including reading and rewriting the player's cue sheet, runs before
// anything is created; the numbered folder is then made and filled as one
// unit, and removed again when any step of filling it fails. A folder counts
// as taken only when this call created it, so two imports at once never
// share one. The player's sheet and SBI file are read only when they are
// regular files (input_file.h), so a FIFO or a device in their place fails
// the import at once.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "config/input_file.h"
#include "host/startup/settings/paths.h"
#include "runtime/disc/boot/boot_media.h"
#include "runtime/disc/image/disc_path.h"
#include "runtime/disc/boot/launcher_checks.h"
#include "runtime/disc/boot/sbi_setup.h"

namespace fs = std::filesystem;

namespace CorvaneV4 {
namespace {

constexpr int kMaxFolderNumber = 99999;

std::function<void()> s_after_checks;

[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

// White space as the cue grammar knows it: blank, tab, line feed, vertical
// tab, form feed, carriage return.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool is_keyword_file(std::string_view s) {
  if (s.size() < 4) return false;
  const char* kw = "FILE";
  for (size_t i = 0; i < 4; ++i)
    if ((s[i] & ~0x20) != kw[i]) return false;
  return true;
}

// The line's tail after the file name matches "\s+.*" to the line's end:
// white space first, and no line break after the first character that is
// not white space.
bool is_type_tail(std::string_view tail) {
  if (tail.empty() || !is_space(tail[0])) return false;
  size_t i = 0;
  while (i < tail.size() && is_space(tail[i])) ++i;
  for (; i < tail.size(); ++i)
    if (tail[i] == '\n' || tail[i] == '\r') return false;
  return true;
}

// A FILE line split into its three parts: `lead` is the white space, the
// keyword and the white space after it; `name` the file name without its
// quotes; `tail` the rest (white space and the file type). The rule is
// ^(\s*FILE\s+)(?:"([^"]+)"|(\S+))(\s+.*)$, matched in full and ignoring
// case; written out by hand so that a long line costs linear time.
struct FileLine {
  std::string_view lead, name, tail;
};

bool split_file_line(std::string_view line, FileLine& out) {
  size_t i = 0;
  while (i < line.size() && is_space(line[i])) ++i;
  if (!is_keyword_file(line.substr(i))) return false;
  i += 4;
  const size_t name_at = [&] {
    size_t j = i;
    while (j < line.size() && is_space(line[j])) ++j;
    return j;
  }();
  if (name_at == i || name_at == line.size()) return false;
  out.lead = line.substr(0, name_at);
  // A quoted name first, as the rule's first alternative.
  if (line[name_at] == '"') {
    const size_t close = line.find('"', name_at + 1);
    if (close != std::string_view::npos && close > name_at + 1 && is_type_tail(line.substr(close + 1))) {
      out.name = line.substr(name_at + 1, close - name_at - 1);
      out.tail = line.substr(close + 1);
      return true;
    }
  }
  size_t end = name_at;
  while (end < line.size() && !is_space(line[end])) ++end;
  if (!is_type_tail(line.substr(end))) return false;
  out.name = line.substr(name_at, end - name_at);
  out.tail = line.substr(end);
  return true;
}

// The whole file on fd, which is closed: 0, or the errno of the read that failed.
int read_all(int fd, std::string& out) {
  const int error = read_input_to_end(fd, out);
  ::close(fd);
  return error;
}

// The player's sheet with every FILE entry rewritten to the absolute path of
// its track file, '/' separators, in double quotes; other lines unchanged.
std::string rewrite_cue_sheet(const fs::path& cue) {
  // Something other than a file there (a folder, a FIFO, a device) is taken
  // as a sheet whose reading stops before its end.
  const InputFile sheet = open_input_file(cue.c_str());
  if (sheet.fd < 0 && !sheet.wrong_kind) fail("Cannot read the selected CUE file.");
  std::string text;
  const bool read = sheet.fd >= 0 && read_all(sheet.fd, text) == 0;
  const fs::path base = cue.parent_path();
  std::string out;
  bool any_file = false;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    FileLine f;
    if (!split_file_line(line, f)) {
      out += line;
      out += '\n';
      continue;
    }
    any_file = true;
    fs::path track(f.name);
    if (track.is_relative()) track = base / track;
    track = fs::absolute(track).lexically_normal();
    std::error_code ec;
    if (!fs::is_regular_file(track, ec)) fail("A CUE track file is missing.");
    out.append(f.lead);
    out += '"';
    out += track.generic_string();
    out += '"';
    out.append(f.tail);
    out += '\n';
  }
  if (!read || !any_file) fail("Cannot import this CUE file.");
  return out;
}

// A byte copy of the player's file into `to`, which must not exist yet.
void copy_player_file(const fs::path& from, const fs::path& to) {
  const InputFile source = open_input_file(from.c_str());
  int error = source.wrong_kind ? ENOTSUP : source.error;
  std::string bytes;
  if (source.fd >= 0) error = read_all(source.fd, bytes);
  const int fd = error ? -1 : ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (!error && fd < 0) error = errno;
  for (size_t done = 0; fd >= 0 && !error && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) done += size_t(n);
    else if (errno != EINTR) error = errno ? errno : EIO;
  }
  if (fd >= 0 && ::close(fd) != 0 && !error) error = errno;
  if (error) throw fs::filesystem_error("cannot copy file", from, to, std::error_code(error, std::generic_category()));
}

std::string single_bin_cue(const fs::path& data_file) {
  return "FILE \"" + fs::absolute(data_file).lexically_normal().generic_string() +
         "\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
}

std::string lower_extension(const fs::path& p) {
  std::string ext = p.extension().string();
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return ext;
}

// Creates the first free "disc-<n>" folder in destination.
fs::path create_numbered_folder(const fs::path& destination) {
  fs::create_directories(destination);
  for (int n = 1; n <= kMaxFolderNumber; ++n) {
    const fs::path folder = destination / ("disc-" + std::to_string(n));
    std::error_code ec;
    if (fs::create_directory(folder, ec)) return folder;
    // Taken already: try the next number. Any other failure repeats for every
    // number, so give up at once.
    if (ec) break;
  }
  fail("Cannot create the SBI input folder.");
}

void fill_folder(const fs::path& folder, const fs::path& sbi_source, const SbiRequirement& revision,
                 const std::string& cue_text) {
  const fs::path sbi_copy = folder / "disc.sbi";
  copy_player_file(sbi_source, sbi_copy);
  if (sbi_setup_hash(sbi_copy) != revision.sbi_sha256) fail("The SBI file changed during import. Select it again.");
  std::ofstream cue(folder / "disc.cue", std::ios::binary | std::ios::trunc);
  cue.write(cue_text.data(), std::streamsize(cue_text.size()));
  cue.close();
  if (!cue) fail("Cannot save the imported CUE file.");
}

}  // namespace

void sbi_import_set_after_checks(std::function<void()> hook) { s_after_checks = std::move(hook); }

fs::path import_sbi_setup(const fs::path& data_file, const fs::path& image, const fs::path& sbi_source,
                          const fs::path& destination, const SbiRequirement* requirements, size_t count) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(data_file, ec);
  if (ec) fail("Select a readable disc first.");
  const SbiRequirement* revision = sbi_find_requirement(data_file, size, requirements, count);
  if (!revision) fail("The selected disc has no supported SBI requirement.");
  const std::string sbi_digest = sbi_setup_hash(sbi_source);
  if (sbi_digest.empty() || sbi_digest != revision->sbi_sha256)
    fail("This SBI file does not match the selected disc. Select its matching SBI file.");

  const std::string ext = lower_extension(image);
  std::string cue_text;
  if (ext == ".cue") cue_text = rewrite_cue_sheet(image);
  else if (ext == ".bin") cue_text = single_bin_cue(data_file);
  else fail("Select this disc's CUE or BIN file first.");
  if (s_after_checks) s_after_checks();

  const fs::path folder = create_numbered_folder(destination);
  try {
    fill_folder(folder, sbi_source, *revision, cue_text);
  } catch (...) {
    fs::remove_all(folder, ec);
    throw;
  }
  return fs::absolute(folder / "disc.cue");
}

}  // namespace CorvaneV4

int psx_launcher_sbi_import(const char* disc_path, const char* sbi_path, char* path_buffer, size_t path_size,
                            char* error_buffer, size_t error_size) {
  using namespace CorvaneV4;
  try {
    const DiscPathResolution disc = resolve_disc_path(disc_path ? disc_path : "");
    const fs::path destination =
        psx_executable_dir(boot_media_facts().program_path.c_str()) / "sbi-input";
    const SbiRequirementTable table = sbi_requirement_table();
    const fs::path imported =
        import_sbi_setup(disc.data_file, disc.image, sbi_path ? sbi_path : "", destination, table.entries, table.count);
    const std::string text = imported.string();
    if (path_buffer && text.size() < path_size) {
      std::memcpy(path_buffer, text.c_str(), text.size() + 1);
      return 1;
    }
    // The import itself worked, but the caller cannot take its result: take
    // the folder away again, so that a failure leaves nothing behind.
    std::error_code ec;
    fs::remove_all(imported.parent_path(), ec);
    throw std::runtime_error("The imported disc path is too long.");
  } catch (const std::exception& e) {
    if (error_buffer && error_size > 0) {
      const size_t n = std::min(std::strlen(e.what()), error_size - 1);
      std::memcpy(error_buffer, e.what(), n);
      error_buffer[n] = '\0';
    }
    return 0;
  }
}

// Disc path resolution. File system errors during a status query count as a
// missing file; a listing error ends that listing. Repeated calls re-parse the
// sheets: nothing is cached.
#include "runtime/disc/image/disc_path.h"

#include <system_error>
#include <vector>

#include "runtime/disc/image/cue_sheet.h"

namespace fs = std::filesystem;

namespace CorvaneV4 {
namespace {

// The order is a preference: find_raw_image_for_cue tries the extensions from left to right, so a
// .bin wins over an .iso of the same name.
const char* const kRawImageExtensions[] = {".bin", ".img", ".iso", ".car"};

// The error_code overload keeps status failures, such as a denied folder, from throwing.
bool exists_quiet(const fs::path& p) {
  std::error_code ec;
  fs::file_status st = fs::status(p, ec);
  return !ec && fs::exists(st);
}

bool is_file_quiet(const fs::path& p) {
  std::error_code ec;
  fs::file_status st = fs::status(p, ec);
  return !ec && fs::exists(st) && !fs::is_directory(st);
}

bool is_raw_image(const fs::path& p) {
  for (const char* ext : kRawImageExtensions)
    if (path_has_extension_ci(p, ext)) return true;
  return false;
}

std::string quoted_name(const fs::path& p) {
  std::string out(1, '"');
  out += p.filename().string();
  out += '"';
  return out;
}

fs::path find_raw_image_for_cue(const fs::path& cue) {
  // For disc.cue this tries disc.bin, disc.img and so on with lower-case extensions. The listing
  // below also finds spellings such as disc.BIN.
  for (const char* ext : kRawImageExtensions) {
    fs::path candidate = cue;
    candidate.replace_extension(ext);
    if (is_file_quiet(candidate)) return candidate;
  }
  std::error_code ec;
  fs::path parent = cue.parent_path();
  if (!fs::is_directory(parent, ec)) return {};
  fs::path stem = cue.stem();
  fs::directory_iterator it(parent, ec);
  // Stems must match exactly, letter case included. Listing order is unspecified, so among several
  // matches the choice is not fixed. increment(ec) is used because ++ could throw.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec))
    if (it->path().stem() == stem && is_raw_image(it->path())) return it->path();
  return {};
}

// Any FILE entry counts, so picking the file of a later track also leads to its sheet.
bool sheet_lists_file(const CueSheet& sheet, const fs::path& image) {
  for (const CueFileRef& f : sheet.files)
    if (paths_name_same_file(f.path, image)) return true;
  return false;
}

fs::path find_cue_for_raw_image(const fs::path& image) {
  fs::path candidate = image;
  candidate.replace_extension(".cue");
  if (exists_quiet(candidate)) {
    CueSheet sheet = parse_cue_sheet(candidate);
    // Both tests matter: a sheet that is not usable could not be mounted, and one that does not
    // list the image may describe another disc.
    if (sheet.usable() && sheet_lists_file(sheet, image)) return candidate;
  }
  std::error_code ec;
  fs::path parent = image.parent_path();
  if (!fs::is_directory(parent, ec)) return {};
  fs::directory_iterator it(parent, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& entry = it->path();
    // The sheet with the image's own stem was already judged above and is not parsed again.
    if (!path_has_extension_ci(entry, ".cue") || paths_name_same_file(entry, candidate)) continue;
    CueSheet sheet = parse_cue_sheet(entry);
    if (sheet.usable() && sheet_lists_file(sheet, image)) return entry;
  }
  return {};
}

// Why a sheet is not usable, as the words that follow its quoted name.
std::string unusable_reason(const CueSheet& sheet) {
  // The order of tests matters. Once unopened, non-BINARY and empty sheets are ruled out, a sheet
  // that failed usable() must have at least one absent file, so the list below is never empty.
  if (!sheet.opened) return " could not be read";
  if (sheet.has_non_binary_file())
    return " references a non-BINARY track payload (WAVE/MP3), which has no fixed sector geometry and cannot be "
           "mounted";
  if (sheet.files.empty()) return " names no FILE";
  std::string reason = " references files that are not next to it: ";
  bool first = true;
  for (const CueFileRef& f : sheet.files) {
    if (f.present) continue;
    if (!first) reason += ", ";
    reason += "\"" + f.name + "\"";
    first = false;
  }
  return reason;
}

void resolve_named_cue(DiscPathResolution& r) {
  CueSheet sheet = parse_cue_sheet(r.requested);
  size_t data = sheet.data_file_index();
  if (sheet.usable()) {
    r.uses_cue = true;
    // The index is valid because a usable sheet names at least one file. r.image keeps pointing at
    // the sheet itself, so all its tracks get mounted.
    r.data_file = sheet.files[data].path;
    return;
  }

  fs::path fallback;
  // The index is 0 when no data track was found, even for an empty list, hence the bounds check.
  // The data track's file is preferred, then the first present BINARY file, then a raw image found
  // by name.
  if (data < sheet.files.size() && sheet.files[data].binary && sheet.files[data].present) {
    fallback = sheet.files[data].path;
  } else {
    for (const CueFileRef& f : sheet.files)
      if (f.binary && f.present) {
        fallback = f.path;
        break;
      }
  }
  if (fallback.empty()) fallback = find_raw_image_for_cue(r.requested);

  r.message = "The cue sheet " + quoted_name(r.requested) + unusable_reason(sheet);
  if (!fallback.empty()) {
    // Both paths move to the raw file, and uses_cue stays false because the sheet is no longer
    // mounted.
    r.image = absolute_or_given(fallback);
    r.data_file = r.image;
    r.raw_fallback = true;
    r.message += "; falling back to " + quoted_name(r.image) +
                 ". CD audio tracks described by the cue will not be available.";
    return;
  }
  // With no fallback, image and data_file still name the sheet; identify_data_file recognises that
  // by the extension and reports this message.
  r.message += ".";
}

void resolve_named_raw_image(DiscPathResolution& r) {
  fs::path cue = find_cue_for_raw_image(r.requested);
  // Without a matching sheet the raw image is mounted as picked.
  if (cue.empty()) return;
  CueSheet sheet = parse_cue_sheet(cue);
  r.image = absolute_or_given(cue);
  size_t data = sheet.data_file_index();
  // The data track's file may differ from the one picked: choosing the track 2 file still gives
  // the data track's file here.
  r.data_file = data < sheet.files.size() ? sheet.files[data].path : r.requested;
  r.uses_cue = true;
  r.cue_redirected = true;
  // For a single-track sheet the switch is recorded only in cue_redirected, without a message.
  if (sheet.tracks.size() >= 2)
    r.message = "Mounting " + quoted_name(r.image) + " instead of " + quoted_name(r.requested) +
                " so the disc's " + std::to_string(sheet.tracks.size()) +
                " tracks (including CD audio) are available.";
}

}  // namespace

fs::path absolute_or_given(const fs::path& path) {
  // A path with a root directory is kept as given, and nothing is normalised, so ".." parts
  // remain.
  if (path.empty() || path.has_root_directory()) return path;
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  return ec ? path : abs;
}

bool paths_name_same_file(const fs::path& a, const fs::path& b) {
  // Comparing the files themselves also matches links and different spellings of one path. If that
  // finds no match, the text decides after normalising: "a/./b.bin" equals "a/b.bin", but letter
  // case still counts.
  if (exists_quiet(a) && exists_quiet(b)) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec) && !ec) return true;
  }
  return a.lexically_normal() == b.lexically_normal();
}

DiscPathResolution resolve_disc_path(const fs::path& path) {
  DiscPathResolution r;
  r.requested = absolute_or_given(path);
  // These defaults hold for an empty path, a CHD and any unknown extension; the two resolvers
  // overwrite them only when they settle on something else.
  r.image = r.requested;
  r.data_file = r.requested;
  if (r.requested.empty() || path_has_extension_ci(r.requested, ".chd")) return r;
  if (path_has_extension_ci(r.requested, ".cue")) {
    resolve_named_cue(r);
  } else if (is_raw_image(r.requested)) {
    resolve_named_raw_image(r);
  }
  return r;
}

}  // namespace CorvaneV4

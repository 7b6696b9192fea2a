// Derived discs (see derived_disc.h). The decoder is found through
// CORVANE_XDELTA3 or as "xdelta3" in the program's folder (the parent of the
// mods root), and runs as a child process with a fixed argument vector: no
// shell and no PATH search. Its output goes to a work file that becomes the
// cache file only once its size and SHA-256 are the plan's; every failure
// after the start removes the work file. A cache file of the right size is
// taken as it is, without hashing it again.
#include "mods/runtime/derived_disc.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "mods/runtime/disc_identity.h"
#include "mods/runtime/mod_state.h"

namespace fs = std::filesystem;

namespace CorvaneV4 {

namespace {

bool fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

void remove_quietly(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
}

fs::path decoder_path(const fs::path& mods_root) {
  const char* named = std::getenv("CORVANE_XDELTA3");
  if (named && *named) return named;
  return mods_root.parent_path() / "xdelta3";
}

bool regular_file_present(const fs::path& file) {
  std::error_code ec;
  return fs::is_regular_file(fs::status(file, ec)) && !ec;
}

// The size of a regular file; false when it is none or asking failed.
bool regular_file_size(const fs::path& file, uintmax_t& size) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::status(file, ec)) || ec) return false;
  size = fs::file_size(file, ec);
  return !ec;
}

// Paths handed to the decoder are absolute, so none of them can start with
// '-' and be read as an option.
std::string absolute_text(const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  return (ec ? path : absolute).string();
}

// Runs the decoder to its end; false when it cannot start (`started` false)
// or ends other than with status 0.
bool run_decoder(const std::vector<std::string>& args, bool& started) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = ::fork();
  started = child >= 0;
  if (child < 0) return false;
  if (child == 0) {
    ::execv(argv[0], argv.data());
    ::_exit(127);  // never exit(): the parent's exit handlers and buffers are not the child's
  }
  int status = 0;
  pid_t waited;
  while ((waited = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  return waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool mod_prepare_derived_disc(ModRuntimeState& state, const ModResolution& plan, const fs::path& stock_disc,
                              fs::path& derived, std::string* error) {
  derived.clear();
  if (plan.derived_discs.empty()) return true;
  const ModResolution::DerivedDisc& d = plan.derived_discs.front();

  std::string digest, digest_error;
  if (!mod_image_digest(d.patch, digest, &digest_error) || digest != d.patch_sha256)
    return fail(error, d.package_id + ": derived-disc patch checksum failed");

  const fs::path cache = state.manager.root / "cache";
  const fs::path cache_file = cache / (plan.digest + ".bin");
  uintmax_t size = 0;
  if (regular_file_size(cache_file, size) && size == d.output_size) {
    derived = cache_file;
    return true;
  }

  std::error_code ec;
  fs::create_directories(cache, ec);
  if (ec) return fail(error, "cannot create derived-disc cache: " + ec.message());
  const fs::path decoder = decoder_path(state.manager.root);
  if (!regular_file_present(decoder))
    return fail(error, "this mod needs the trusted xdelta3 decoder, but it is missing: " + decoder.string());
  const fs::path source = mod_stock_image_source(stock_disc, error);
  if (source.empty()) return false;

  const fs::path work = cache / (plan.digest + ".tmp." + std::to_string(::getpid()));
  remove_quietly(work);
  std::printf("corvane: building derived disc for %s...\n", d.package_id.c_str());
  bool started = false;
  const bool decoded = run_decoder({decoder.string(), "-f", "-n", "-d", "-s", absolute_text(source),
                                    absolute_text(d.patch), absolute_text(work)},
                                   started);
  if (!started) {
    remove_quietly(work);
    return fail(error, "cannot start trusted xdelta3 decoder");
  }
  if (!decoded) {
    remove_quietly(work);
    return fail(error, "trusted xdelta3 decoder failed");
  }
  if (!regular_file_size(work, size) || size != d.output_size) {
    remove_quietly(work);
    return fail(error, d.package_id + ": derived disc has the wrong output size");
  }
  if (!mod_image_digest(work, digest, &digest_error) || digest != d.output_sha256) {
    remove_quietly(work);
    return fail(error, d.package_id + ": derived disc checksum failed");
  }
  fs::rename(work, cache_file, ec);
  if (ec) {
    remove_quietly(cache_file);
    ec.clear();
    fs::rename(work, cache_file, ec);
    if (ec) {
      remove_quietly(work);
      return fail(error, "cannot publish derived-disc cache: " + ec.message());
    }
  }
  std::printf("corvane: cached derived disc %s\n", cache_file.string().c_str());
  derived = cache_file;
  return true;
}

}  // namespace CorvaneV4

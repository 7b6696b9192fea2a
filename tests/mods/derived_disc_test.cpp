// Derived discs with the real decoder: a target image made from the build's
// small disc with one file changed, its delta encoded by xdelta3, and plan
// records made by hand; the cache, every refusal, and the arguments the
// decoder receives (through a script of the test's that records them).
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/temp_dir.h"
#include "mods/runtime/derived_disc.h"
#include "mods/runtime/disc_identity.h"
#include "mods/runtime/mod_state.h"

// The fixture builds a real delta once per test: it alters seven bytes of the small disc, encodes
// the difference with xdelta3 and fills a plan record with the sizes and digests of the results.
// The tests hand that plan to mod_prepare_derived_disc and check the returned path, the messages
// and the cache folder. The CORVANE_XDELTA3 variable selects the decoder, so a test can swap the
// real program for a script that records its arguments and fails. Refusals come from spoiling one
// field of the plan or the decoder's path.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace CorvaneV4;

const fs::path kCue = MOD_IDENTITY_CUE, kBin = MOD_IDENTITY_BIN, kXdelta = CORVANE_XDELTA3_PROGRAM;

std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// EXPECT is used because ASSERT cannot appear in a function that returns a value. After a failure
// the test goes on with whatever digest holds.
std::string digest_of(const fs::path& p) {
  std::string digest, error;
  EXPECT_TRUE(mod_image_digest(p, digest, &error)) << error;
  return digest;
}

// Needs at least one argument, and the first must be a path, since posix_spawn does not search
// PATH. The argv pointers borrow from args, which outlives the wait. A failed start and a death by
// signal both give -1, so neither can be taken for exit code 0.
int run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Sets CORVANE_XDELTA3 for one scope (unset when null).
struct DecoderVariable {
  explicit DecoderVariable(const char* value) {
    if (value) setenv("CORVANE_XDELTA3", value, 1);
    else unsetenv("CORVANE_XDELTA3");
  }
  // Puts back the real decoder, not the value found before, so two of these must not be nested.
  ~DecoderVariable() { setenv("CORVANE_XDELTA3", kXdelta.c_str(), 1); }
};

// dir is declared first because the paths after it are initialized from it, in declaration order.
struct DerivedDisc : testing::Test {
  TempDir dir;
  fs::path mods = dir / "mods", patch = dir / "disc.vcdiff", target = dir / "target.bin";
  ModResolution plan;

  void SetUp() override {
    setenv("CORVANE_XDELTA3", kXdelta.c_str(), 1);
    // The target: the disc with its text file's words changed.
    std::string bytes = file_bytes(kBin);
    const size_t text = bytes.find("mounted disc identity");
    ASSERT_NE(text, std::string::npos);
    // "mounted" and "derived" both have 7 letters, so the image keeps its size and nothing after
    // the words moves.
    bytes.replace(text, 7, "derived");
    std::ofstream(target, std::ios::binary) << bytes;
    ASSERT_EQ(run({kXdelta.string(), "-e", "-f", "-s", kBin.string(), target.string(), patch.string()}), 0);
    // An invented digest that serves only as the cache file's name: 64 letters f followed by
    // ".bin".
    plan.digest = std::string(64, 'f');
    // The fields are positional: method, patch file, patch digest, output size, output digest and
    // the package id that the messages name.
    plan.derived_discs = {{"vcdiff", patch, digest_of(patch), fs::file_size(target), digest_of(target), "pkg"}};
    mod_runtime_state().manager.set_root(mods);
  }

  bool prepare(fs::path& derived, std::string& error, std::string& out, const fs::path& stock = kCue) {
    testing::internal::CaptureStdout();
    const bool ok = mod_prepare_derived_disc(mod_runtime_state(), plan, stock, derived, &error);
    out = testing::internal::GetCapturedStdout();
    return ok;
  }

  // A decoder script: records its arguments one a line, then exits with `status`.
  fs::path script(int status) {
    const fs::path file = dir.write("decoder.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                                      (dir / "args.txt").string() + "\"\nexit " +
                                                      std::to_string(status) + "\n");
    // Without execute permission the script could not be started, and the test would see another
    // failure than the exit status it asked for.
    fs::permissions(file, fs::perms::owner_all);
    return file;
  }

  // Files left in the cache folder.
  std::vector<std::string> cache_listing() const {
    std::vector<std::string> names;
    if (fs::exists(mods / "cache"))
      for (const auto& e : fs::directory_iterator(mods / "cache")) names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(DerivedDisc, BuildsOnceThenHitsTheCache) {
  fs::path derived;
  std::string error, out;
  ModResolution none;
  // A plan without derived discs succeeds, returns an empty path and does not even create the
  // cache folder.
  EXPECT_TRUE(mod_prepare_derived_disc(mod_runtime_state(), none, kCue, derived, &error));
  EXPECT_TRUE(derived.empty());
  EXPECT_FALSE(fs::exists(mods / "cache"));

  ASSERT_TRUE(prepare(derived, error, out)) << error;
  const fs::path cache = mods / "cache" / (plan.digest + ".bin");
  EXPECT_EQ(derived, cache);
  EXPECT_EQ(out, "corvane: building derived disc for pkg...\ncorvane: cached derived disc " + cache.string() + "\n");
  EXPECT_EQ(file_bytes(cache), file_bytes(target));
  // The finished image is the only file left, so the decoder's temporary output is gone after a
  // success too.
  EXPECT_EQ(cache_listing(), std::vector<std::string>{plan.digest + ".bin"});

  // A hit starts no decoder: one that would fail is never run.
  DecoderVariable failing(script(1).c_str());
  derived.clear();
  ASSERT_TRUE(prepare(derived, error, out)) << error;
  EXPECT_EQ(derived, cache);
  EXPECT_EQ(out, "");
  // The script writes args.txt whenever it runs, so the missing file proves that the cached image
  // was used without a decoder.
  EXPECT_FALSE(fs::exists(dir / "args.txt"));

  // A wrong patch digest fails before the cache is looked at.
  plan.derived_discs[0].patch_sha256 = std::string(64, '0');
  EXPECT_FALSE(prepare(derived, error, out));
  EXPECT_EQ(error, "pkg: derived-disc patch checksum failed");
  // derived still held the cached path from the hit above; a failure must clear it, even with a
  // good image in the cache.
  EXPECT_TRUE(derived.empty());
}

TEST_F(DerivedDisc, Refusals) {
  const fs::path failing = script(1);
  struct Case {
    const char* name;
    const char* decoder;  // CORVANE_XDELTA3; null: the real one
    uint64_t size_change;
    bool wrong_digest;
    std::string error;
  };
  // The cases keep bare pointers into this string and the script's path, so both must live as long
  // as the table.
  const std::string missing = (dir / "none").string();
  // The rows follow the order of the work: finding the decoder, running it, then checking size and
  // digest. A size_change of 1 makes the plan expect one byte more than the decoder writes.
  const Case cases[] = {
      {"a missing decoder", missing.c_str(), 0, false,
       "this mod needs the trusted xdelta3 decoder, but it is missing: " + missing},
      {"an empty variable: the decoder beside the mods folder", "", 0, false,
       "this mod needs the trusted xdelta3 decoder, but it is missing: " + (dir / "xdelta3").string()},
      {"a decoder that exits 1", failing.c_str(), 0, false, "trusted xdelta3 decoder failed"},
      {"an output one byte short of the plan's", nullptr, 1, false, "pkg: derived disc has the wrong output size"},
      {"an output of other bytes", nullptr, 0, true, "pkg: derived disc checksum failed"},
  };
  for (const Case& c : cases) {
    DecoderVariable decoder(c.decoder ? c.decoder : kXdelta.c_str());
    ModResolution::DerivedDisc& d = plan.derived_discs[0];
    // d refers into the plan, so the copy is needed to undo this row's change before the next row.
    const ModResolution::DerivedDisc kept = d;
    d.output_size += c.size_change;
    if (c.wrong_digest) d.output_sha256 = std::string(64, 'a');
    // A value that is set beforehand shows that a refusal clears the path and does not merely
    // leave it untouched.
    fs::path derived = "stale";
    std::string error, out;
    EXPECT_FALSE(prepare(derived, error, out)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_TRUE(derived.empty()) << c.name;
    for (const std::string& name : cache_listing()) EXPECT_EQ(name.find(".tmp."), std::string::npos) << c.name;
    d = kept;
  }
}

TEST_F(DerivedDisc, TheDecodersArguments) {
  DecoderVariable recording(script(1).c_str());
  const auto args = [&] {
    std::vector<std::string> lines;
    std::ifstream in(dir / "args.txt");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  };
  // The decoder writes to a name that carries the process id, such as "<digest>.tmp.1234", and not
  // to the final cache name, so a half-written image is not found as a hit.
  const std::string work = (mods / "cache" / (plan.digest + ".tmp." + std::to_string(getpid()))).string();
  fs::path derived;
  std::string error, out;

  // A cue sheet: the source is the file of its first FILE line.
  EXPECT_FALSE(prepare(derived, error, out));
  // The script exits 1, so the call fails, but the arguments are on record by then. -n turns off
  // xdelta3's own checksums, which leaves the plan's output digest to judge the result.
  EXPECT_EQ(args(), (std::vector<std::string>{"-f", "-n", "-d", "-s", kBin.string(), patch.string(), work}));

  // A relative disc path beginning with '-' arrives absolute.
  fs::copy_file(kBin, dir / "-disc.bin");
  const fs::path here = fs::current_path();
  fs::current_path(dir.path());
  // Passed on as it stands, "-disc.bin" would look like an option to the decoder. The working
  // directory is restored before the comparison, so a mismatch cannot leave later tests in the
  // scratch folder.
  EXPECT_FALSE(prepare(derived, error, out, "-disc.bin"));
  fs::current_path(here);
  EXPECT_EQ(args(), (std::vector<std::string>{"-f", "-n", "-d", "-s", (dir / "-disc.bin").string(), patch.string(),
                                               work}));
}

}  // namespace

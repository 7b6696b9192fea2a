// Remembered disc identities: a second mount of an unchanged image reads it
// no more, any change to one of its files (a touch, a rewrite, a replacement,
// bytes changed with the time put back, an SBI file appearing) reads it
// again, and the identity is always the one a full read gives. A cache file
// that cannot be trusted is a miss, never a failure, and is written anew as
// a file of its own.
//
// A file is remembered only once its times are two seconds old, and a change
// time cannot be set back: the discs are copied, then waited for.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/temp_dir.h"
#include "mods/runtime/disc_identity.h"
#include "mods/runtime/disc_identity_cache.h"
#include "runtime/disc/image/iso_reader.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The identity read from every sector, past any remembered one.
std::string full_identity(const fs::path& image) {
  PS1::ISOReader reader;
  EXPECT_TRUE(reader.Open(image)) << image;
  std::string id, error;
  EXPECT_TRUE(CorvaneV4::mod_mounted_disc_identity(reader, id, &error)) << error;
  return id;
}

// A copy of the build's cue sheet and track file, last modified an hour ago.
struct ScratchDisc {
  TempDir dir;
  fs::path cue = dir / "disc.cue", bin = dir / fs::path(MOD_IDENTITY_BIN).filename().string();
  ScratchDisc() {
    fs::copy_file(MOD_IDENTITY_BIN, bin);
    fs::copy_file(MOD_IDENTITY_CUE, cue);
    age(cue);
    age(bin);
  }
  ~ScratchDisc() { CorvaneV4::disc_identity_cache_set_folder({}); }
  static void age(const fs::path& p) { fs::last_write_time(p, fs::file_time_type::clock::now() - 1h); }

  // One mount as a start makes it, remembering in `cache`: the identity,
  // and whether it read the disc.
  std::string mount(const fs::path& cache, bool* hashed) const {
    CorvaneV4::disc_identity_cache_set_folder(cache);
    const uint64_t before = CorvaneV4::mod_disc_hash_count();
    CorvaneV4::DiscPathResolution resolution;
    std::unique_ptr<PS1::ISOReader> reader;
    std::string id, error;
    EXPECT_TRUE(CorvaneV4::mod_open_mounted_disc(cue, resolution, reader, id, &error)) << error;
    EXPECT_TRUE(reader && reader->IsOpen());
    *hashed = CorvaneV4::mod_disc_hash_count() != before;
    return id;
  }
};

// Waits until every change made so far is past the two seconds after which
// a file is remembered.
void settle() { std::this_thread::sleep_for(2100ms); }

class RememberedDiscIdentity : public ::testing::Test {
 protected:
  // One disc nobody changes, settled once for the tests that share it.
  static void SetUpTestSuite() {
    s_disc = new ScratchDisc;
    settle();
    s_identity = full_identity(s_disc->cue);
  }
  static void TearDownTestSuite() {
    delete s_disc;
    s_disc = nullptr;
  }
  static ScratchDisc* s_disc;
  static std::string s_identity;
};
ScratchDisc* RememberedDiscIdentity::s_disc = nullptr;
std::string RememberedDiscIdentity::s_identity;

TEST_F(RememberedDiscIdentity, ASecondMountReadsNothing) {
  TempDir cache;
  bool hashed = false;
  EXPECT_EQ(s_disc->mount(cache.path(), &hashed), s_identity);
  EXPECT_TRUE(hashed);
  EXPECT_TRUE(fs::exists(CorvaneV4::disc_identity_cache_file()));
  EXPECT_EQ(s_disc->mount(cache.path(), &hashed), s_identity);
  EXPECT_FALSE(hashed) << "the remembered identity";

  // The .bin mounts through its cue sheet: the same image, remembered too.
  CorvaneV4::DiscPathResolution resolution;
  std::unique_ptr<PS1::ISOReader> reader;
  std::string id, error;
  const uint64_t before = CorvaneV4::mod_disc_hash_count();
  ASSERT_TRUE(CorvaneV4::mod_open_mounted_disc(s_disc->bin, resolution, reader, id, &error)) << error;
  EXPECT_EQ(id, s_identity);
  EXPECT_EQ(CorvaneV4::mod_disc_hash_count(), before);
}

TEST_F(RememberedDiscIdentity, AnyChangeReadsTheDiscAgain) {
  const auto restamp = [](const fs::path& p, const fs::path& like) {
    fs::last_write_time(p, fs::last_write_time(like));
  };
  const struct {
    const char* what;
    std::function<void(const ScratchDisc&)> change;
  } cases[] = {
      {"touched track file", [](const ScratchDisc& d) { fs::last_write_time(d.bin, fs::last_write_time(d.bin) + 1ns); }},
      {"touched cue sheet", [](const ScratchDisc& d) { fs::last_write_time(d.cue, fs::last_write_time(d.cue) - 1s); }},
      {"track file rewritten",
       [](const ScratchDisc& d) {
         std::string bytes = read_file(d.bin);
         bytes[16 * 2352 + 100] ^= 0x5A;
         d.dir.write(d.bin.filename().string(), bytes);
         ScratchDisc::age(d.bin);
       }},
      {"a byte changed in place, its time put back",
       [](const ScratchDisc& d) {
         const fs::file_time_type was = fs::last_write_time(d.bin);
         std::fstream f(d.bin, std::ios::in | std::ios::out | std::ios::binary);
         f.seekg(16 * 2352 + 100);
         const char c = char(f.get() ^ 0x5A);
         f.seekp(16 * 2352 + 100);
         f.put(c);
         f.close();
         fs::last_write_time(d.bin, was);
       }},
      {"track file replaced, its time kept",
       [&](const ScratchDisc& d) {
         const fs::path twin = d.dir / "twin.bin";
         fs::copy_file(d.bin, twin);
         restamp(twin, d.bin);
         fs::rename(twin, d.bin);
       }},
      {"track file grown, its time kept",
       [&](const ScratchDisc& d) {
         const fs::path keep = d.dir / "keep";
         d.dir.write("keep", "");
         restamp(keep, d.bin);
         fs::resize_file(d.bin, fs::file_size(d.bin) + 2352);
         restamp(d.bin, keep);
       }},
      {"SBI file added",
       [](const ScratchDisc& d) {
         std::string sbi("SBI\0", 4);
         sbi += std::string("\x00\x02\x16\x01\x41\x01\x01\x00\x00\x14\x00\x00\x02\x16", 14);
         ScratchDisc::age(d.dir.write("disc.sbi", sbi));
       }},
  };
  // Every case at once, so that each wait serves them all.
  std::vector<std::unique_ptr<ScratchDisc>> discs;
  std::vector<std::unique_ptr<TempDir>> caches;
  for (size_t i = 0; i < std::size(cases); ++i) {
    discs.push_back(std::make_unique<ScratchDisc>());
    caches.push_back(std::make_unique<TempDir>());
  }
  settle();
  bool hashed = false;
  for (size_t i = 0; i < std::size(cases); ++i) {
    discs[i]->mount(caches[i]->path(), &hashed);
    discs[i]->mount(caches[i]->path(), &hashed);
    EXPECT_FALSE(hashed) << cases[i].what << ": remembered before the change";
    cases[i].change(*discs[i]);
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string after = discs[i]->mount(caches[i]->path(), &hashed);
    EXPECT_TRUE(hashed) << cases[i].what;
    EXPECT_EQ(after, full_identity(discs[i]->cue)) << cases[i].what;
  }
  settle();
  for (size_t i = 0; i < std::size(cases); ++i) {
    discs[i]->mount(caches[i]->path(), &hashed);
    discs[i]->mount(caches[i]->path(), &hashed);
    EXPECT_FALSE(hashed) << cases[i].what << ": the new identity is remembered";
  }
}

TEST_F(RememberedDiscIdentity, WhatIsNotRemembered) {
  // Files whose last modification or change is too close to the read: a
  // write in the same timestamp tick could go unseen.
  ScratchDisc modified, changed;
  fs::last_write_time(modified.bin, fs::file_time_type::clock::now() + 1s);
  settle();  // only the modification time is recent
  ScratchDisc::age(changed.bin);  // only the change time is recent
  for (const ScratchDisc* disc : {&modified, &changed}) {
    TempDir cache;
    bool hashed = false;
    disc->mount(cache.path(), &hashed);
    disc->mount(cache.path(), &hashed);
    EXPECT_TRUE(hashed) << (disc == &modified ? "modified" : "changed") << " just now";
    EXPECT_TRUE(fs::is_empty(cache.path()));
  }
  // No folder: every mount reads the disc.
  bool hashed = false;
  s_disc->mount({}, &hashed);
  s_disc->mount({}, &hashed);
  EXPECT_TRUE(hashed);
}

// The cache file with the damage of each case, and a valid entry for the
// disc wherever the case leaves room for one: every look-up misses without
// an exception, and the next remember writes a whole file of its own.
TEST_F(RememberedDiscIdentity, ACacheFileThatCannotBeTrustedIsAMissAndIsWrittenAnew) {
  std::string good;  // the file one remember of the disc writes
  {
    TempDir cache;
    // What a killed remember left goes once the folder is set.
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    waitpid(ended, nullptr, 0);
    const fs::path leftover = cache.write("disc_identities.txt.tmp" + std::to_string(ended) + "-0", "half");
    CorvaneV4::disc_identity_cache_set_folder(cache.path());
    EXPECT_FALSE(fs::exists(leftover));
    bool hashed = false;
    s_disc->mount(cache.path(), &hashed);
    good = read_file(cache / "disc_identities.txt");
  }
  ASSERT_EQ(good.rfind("corvane disc identities 2\nimage\t" + s_identity + "\t", 0), 0u) << good;
  const std::string entries = good.substr(good.find('\n') + 1);
  const std::string other = "image\t" + std::string(64, 'a') + "\t/elsewhere/other.cue\n";
  const auto file_line = [](const std::string& device, const std::string& inode, const std::string& mtime) {
    return "file\t1\t" + device + "\t" + inode + "\t2352\t" + mtime + "\t1\t/elsewhere/other.cue\n";
  };
  std::string large = good;
  for (int i = 0; large.size() <= (2u << 20); ++i)
    large += "image\t" + std::string(64, 'b') + "\t/elsewhere/disc" + std::to_string(i) + ".cue\n" +
             file_line("1", std::to_string(i), "1");
  std::string short_identity = good;
  short_identity.erase(good.find(s_identity) + 63, 1);
  // The format before: no change time in a file's key.
  std::string older = "corvane disc identities 1\n";
  for (size_t at = 0; at < entries.size();) {
    std::string line = entries.substr(at, entries.find('\n', at) + 1 - at);
    at += line.size();
    if (line.rfind("file\t", 0) == 0) {
      size_t tab = 0;
      for (int field = 0; field < 6; ++field) tab = line.find('\t', tab) + 1;
      line.erase(tab, line.find('\t', tab) + 1 - tab);
    }
    older += line;
  }

  TempDir outside;
  const fs::path elsewhere = outside.write("identities.txt", good);
  struct stat was;
  ASSERT_EQ(stat(elsewhere.c_str(), &was), 0);
  const struct {
    const char* what;
    std::string text;     // the file's text, when it is a file
    fs::path link;        // else a link to this
    bool fifo = false;    // else a FIFO
  } cases[] = {
      {"a field of 2^64", good + other + file_line("18446744073709551616", "1", "1")},
      {"a negative 2^64", good + other + file_line("1", "1", "-18446744073709551616")},
      {"30 digits", good + other + file_line("1", "123456789012345678901234567890", "1")},
      {"a 2 MiB file", large},
      {"a link to /dev/zero", "", "/dev/zero"},
      {"a FIFO", "", "", true},
      {"a file line before any image line", "corvane disc identities 2\n" + file_line("1", "1", "1") + entries},
      {"a 63-character identity", short_identity},
      {"a link to a file outside", "", elsewhere},
      {"the format before", older},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir cache;
    const fs::path file = cache / "disc_identities.txt";
    if (!c.link.empty()) fs::create_symlink(c.link, file);
    else if (c.fifo) ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    else cache.write("disc_identities.txt", c.text);
    bool hashed = false;
    EXPECT_EQ(s_disc->mount(cache.path(), &hashed), s_identity);
    EXPECT_TRUE(hashed) << "a miss";
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << "a file of its own";
    EXPECT_EQ(read_file(file), good) << "written whole";
    s_disc->mount(cache.path(), &hashed);
    EXPECT_FALSE(hashed) << "and read back";
  }
  struct stat now;
  ASSERT_EQ(stat(elsewhere.c_str(), &now), 0);
  EXPECT_TRUE(now.st_ino == was.st_ino && now.st_mtim.tv_sec == was.st_mtim.tv_sec &&
              now.st_mtim.tv_nsec == was.st_mtim.tv_nsec)
      << "the linked file is unchanged";
  EXPECT_EQ(read_file(elsewhere), good);
}

}  // namespace

// Whole-file reads: contents, the open and read failures, and the size limit
// checked before any memory is taken.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "config/temp_dir.h"
#include "mods/packages/mod_files.h"

// The largest single allocation since the last reset, to show that a file
// above the limit is refused before its buffer is allocated.
static std::atomic<size_t> g_largest_allocation{0};

void* operator new(size_t size) {
  size_t seen = g_largest_allocation.load(std::memory_order_relaxed);
  while (size > seen && !g_largest_allocation.compare_exchange_weak(seen, size)) {
  }
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using namespace CorvaneV4;

TEST(ModFiles, ReadsWholeFiles) {
  TempDir dir;
  std::vector<uint8_t> bytes{1, 2, 3};
  std::string error = "untouched";
  ASSERT_TRUE(mod_read_file(dir.write("empty", ""), bytes, &error));
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(error, "untouched");
  const std::string text("a\0b\xff", 4);
  ASSERT_TRUE(mod_read_file(dir.write("data", text), bytes, &error));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
}

TEST(ModFiles, Failures) {
  TempDir dir;
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_FALSE(mod_read_file(dir / "missing", bytes, &error));
  EXPECT_EQ(error, "cannot open " + (dir / "missing").string());
  EXPECT_FALSE(mod_read_file(dir.path(), bytes, &error));
  EXPECT_EQ(error, "cannot read " + dir.path().string() + ": not a regular file");
  EXPECT_FALSE(mod_read_file(dir / "missing", bytes, nullptr));
}

TEST(ModFiles, Sha256Text) {
  const std::string abc = "abc";
  EXPECT_EQ(mod_sha256_hex({reinterpret_cast<const uint8_t*>(abc.data()), abc.size()}),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(mod_sha256_hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(ModFiles, LimitIsCheckedBeforeAllocating) {
  TempDir dir;
  const std::filesystem::path big = dir.write("big", "");
  std::filesystem::resize_file(big, kModFileLimit + 1);  // sparse: takes no disc space
  std::vector<uint8_t> bytes;
  std::string error;
  g_largest_allocation = 0;
  EXPECT_FALSE(mod_read_file(big, bytes, &error));
  EXPECT_EQ(error, "archive is too large");
  EXPECT_LT(g_largest_allocation.load(), size_t{1} << 20);
  EXPECT_EQ(bytes.capacity(), 0u);
}

}  // namespace

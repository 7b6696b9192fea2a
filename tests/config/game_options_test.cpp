// Game options: the declarations of game_options.toml with their errors, and
// the option store against a flat guest RAM: values file reading (order,
// bases, bounds, newer format), answering queries, saving at exit and the
// debug report.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/game_options.h"
#include "config/game_options_store.h"
#include "runtime/core/memory/memory.h"
#include "temp_dir.h"

using CorvaneV4::GameOption;
using CorvaneV4::load_game_options;

namespace {

TEST(GameOptionDeclarations, ReadsEveryField) {
  TempDir dir;
  auto p = dir.write("game_options.toml",
                     "[[option]]\nname = \"speed\"\naddr = \"0x800F0000\"\nsize = 1\n"
                     "[[option]]\nname = \"mode\"\naddr = \"A00F0010\"\nsize = 2\ninit_store_pc = \"80012345\"\n"
                     "min = -3\nmax = 9\n"
                     "[[option]]\nname = \"half\"\naddr = \"0\"\nsize = 1\nmin = 5\n");
  std::vector<GameOption> o = load_game_options(p);
  ASSERT_EQ(o.size(), 3u);
  EXPECT_EQ(o[0].name, "speed");
  EXPECT_EQ(o[0].addr, 0x800F0000u);
  EXPECT_EQ(o[0].size, 1);
  EXPECT_EQ(o[0].init_store_pc, 0u);
  EXPECT_FALSE(o[0].has_range);
  EXPECT_EQ(o[1].addr, 0xA00F0010u);
  EXPECT_EQ(o[1].size, 2);
  EXPECT_EQ(o[1].init_store_pc, 0x80012345u);
  EXPECT_TRUE(o[1].has_range);
  EXPECT_EQ(o[1].min, -3);
  EXPECT_EQ(o[1].max, 9);
  EXPECT_FALSE(o[2].has_range);  // min without max is ignored
  EXPECT_EQ(o[2].min, 0);
}

TEST(GameOptionDeclarations, NothingToRead) {
  TempDir dir;
  EXPECT_TRUE(load_game_options("").empty());
  EXPECT_TRUE(load_game_options(dir / "absent.toml").empty());
  EXPECT_TRUE(load_game_options(dir.write("game_options.toml", "# none yet\n[other]\nx = 1\n")).empty());
}

TEST(GameOptionDeclarations, Errors) {
  struct Case {
    const char* text;
    const char* message;  // a part of the error text
  } cases[] = {
      {"[[option]]\nname = \"a\"\naddr = \"80\"\nsize = 4\n", "game_options [[option]] 'a' size must be 1 or 2: 4"},
      {"[[option]]\nname = \"a\"\naddr = \"80\"\nsize = 1\nmin = 5\nmax = 4\n", "game_options 'a' max (4) < min (5)"},
      {"[[option]]\nname = \"a\"\naddr = \"zz\"\nsize = 1\n",
       "config field 'game_options [[option]] 'a' addr': expected hex string, got 'zz' (stoul)"},
      {"[[option]]\nname = \"a\"\naddr = \"80\"\nsize = 1\ninit_store_pc = \"\"\n",
       "config field 'game_options 'a' init_store_pc': expected hex string, got '' (stoul)"},
      {"[[option]]\nname = \"a\"\nsize = 1\n", "addr"},
      {"[[option]]\nname = \"a\"\naddr = 128\nsize = 1\n", "addr"},
      {"[[option]]\nname = \"a\"\naddr = \"80\"\nsize = 1\nmax = 1.5\n", "max"},
      {"option = 5\n", "option"},
      {"[[option]\n", "game_options.toml"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto p = dir.write("game_options.toml", c.text);
    try {
      load_game_options(p);
      ADD_FAILURE() << "no error for: " << c.text;
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// A flat 2 MiB guest RAM, mirrored through KSEG0 and KSEG1.
uint8_t g_ram[2 * 1024 * 1024];
uint32_t ram_byte(uint32_t addr) { return g_ram[addr & 0x1FFFFF]; }

class GameOptionStore : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(g_ram, 0, sizeof g_ram);
    game_options_set_byte_reader(ram_byte);
  }
  void TearDown() override {
    game_options_configure(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    game_options_set_byte_reader(psx_read_byte);
  }

  std::string values_path() const { return (dir_ / "game.options").string(); }

  // Arms two options: "a", one byte at 0x80010000 in 0..10, and "b", two bytes
  // at 0xA0010010 with no bounds.
  void arm() {
    const uint32_t addrs[] = {0x80010000, 0xA0010010};
    const int32_t sizes[] = {1, 2};
    const char* names[] = {"a", "b"};
    const int32_t mins[] = {0, INT32_MIN};
    const int32_t maxs[] = {10, INT32_MAX};
    game_options_configure(values_path().c_str(), addrs, sizes, names, mins, maxs, 2);
  }
  void write_values(const std::string& text) { dir_.write("game.options", text); }
  std::string report() {
    char buf[4096];
    game_options_debug_json(buf, sizeof buf);
    return buf;
  }

  TempDir dir_;
};

TEST_F(GameOptionStore, ValuesFileLines) {
  struct Case {
    const char* file;
    int32_t a, b;  // answers for initial values 99 and 77
    const char* counters;
  } cases[] = {
      {"b=513\na=7\n", 7, 513, "\"matched\":2,\"rejected\":0"},
      {"# c\n\n\r\nno equals\nformat_version=1\na=0x0A\n", 10, 77, "\"matched\":1"},
      {"a=011\n", 9, 77, "\"matched\":1"},  // octal
      {"a =5\nb= 6\n", 99, 6, "\"matched\":1"},  // the name ends before "="
      {"a=11\nb=-1\n", 99, -1, "\"matched\":1,\"rejected\":1"},
      {"a=3\na=4\n", 4, 77, "\"matched\":2"},  // a later line replaces an earlier one
      {"zz=1\n", 99, 77, "\"have_file\":0"},
      {"a=5\nformat_version=2\nb=1\n", 99, 77, "\"have_file\":0,\"fopen\":1,\"matched\":0,\"rejected\":0,\"version_rejected\":1"},
  };
  for (const auto& c : cases) {
    write_values(c.file);
    arm();
    EXPECT_EQ(psx_game_option_store(0x80010000, 99), c.a) << c.file;
    EXPECT_EQ(psx_game_option_store(0x80010010, 77), c.b) << c.file;  // KSEG0 query of a KSEG1 option
    EXPECT_NE(report().find(c.counters), std::string::npos) << c.file << "\n" << report();
  }
}

TEST_F(GameOptionStore, DisarmedOrWithoutFileAnswersTheGuestValue) {
  EXPECT_EQ(psx_game_option_store(0x80010000, 5), 5);
  arm();  // no values file
  EXPECT_EQ(psx_game_option_store(0x80010000, 5), 5);
  EXPECT_NE(report().find("\"count\":2,\"have_file\":0,\"fopen\":0"), std::string::npos);
}

TEST_F(GameOptionStore, ArmsAtMostThirtyTwo) {
  std::vector<uint32_t> addrs;
  std::vector<int32_t> sizes(33, 1);
  for (uint32_t i = 0; i < 33; ++i) addrs.push_back(0x80020000 + i);
  write_values("f=1\n");
  game_options_configure(values_path().c_str(), addrs.data(), sizes.data(), nullptr, nullptr, nullptr, 33);
  EXPECT_NE(report().find("\"count\":32,"), std::string::npos);
  EXPECT_EQ(psx_game_option_store(0x80020000, 0), 1);   // every null name is "f"; the first takes it
  EXPECT_EQ(psx_game_option_store(0x80020020, 42), 42);  // the 33rd was dropped
}

TEST_F(GameOptionStore, SavingAtExit) {
  arm();
  game_options_save_now();  // all zero and no file loaded: nothing written
  EXPECT_FALSE(std::filesystem::exists(values_path()));

  g_ram[0x10010] = 0x34;
  g_ram[0x10011] = 0x12;
  game_options_save_now();
  EXPECT_EQ(read_file(values_path()),
            "# Persistent game options (issue #5). Written by the runtime on exit.\n"
            "format_version=1\na=0\nb=4660\n");

  // Once a file was loaded it is rewritten at every exit, zeros included.
  arm();
  std::memset(g_ram, 0, sizeof g_ram);
  game_options_save_now();
  EXPECT_EQ(read_file(values_path()),
            "# Persistent game options (issue #5). Written by the runtime on exit.\nformat_version=1\na=0\nb=0\n");
}

TEST_F(GameOptionStore, NewerFormatIsRewrittenWhenAValueIsSet) {
  write_values("format_version=2\na=1\n");
  arm();
  g_ram[0x10000] = 3;
  game_options_save_now();
  arm();
  EXPECT_EQ(psx_game_option_store(0x80010000, 0), 3);
}

TEST_F(GameOptionStore, SavingNeedsGuestMemory) {
  write_values("a=2\n");
  arm();
  game_options_set_byte_reader(nullptr);
  game_options_save_now();
  EXPECT_EQ(read_file(values_path()), "a=2\n");  // the remembered value is not replaced by guesses
}

TEST_F(GameOptionStore, ReportIsValidJsonAndCutsToTheBuffer) {
  const uint32_t addrs[] = {0x80010000};
  const int32_t sizes[] = {1};
  const char* names[] = {"say \"x\"\\"};
  TempDir odd;
  std::string path = (odd / "dir\\with \"quote\"").string();
  g_ram[0x10000] = 200;
  game_options_configure(path.c_str(), addrs, sizes, names, nullptr, nullptr, 1);
  const std::string full = report();
  EXPECT_EQ(full, "{\"count\":1,\"have_file\":0,\"fopen\":0,\"matched\":0,\"rejected\":0,\"version_rejected\":0,"
                  "\"format_version\":1,\"path\":\"" + (odd.path().string()) + "/dir/with \\\"quote\\\"\",\"fields\":["
                  "{\"name\":\"say \\\"x\\\"\\\\\",\"addr\":\"0x80010000\",\"size\":1,\"min\":-2147483648,"
                  "\"max\":2147483647,\"loaded\":0,\"valid\":0,\"cur\":200}]}");
  EXPECT_GT(game_options_debug_json(nullptr, 100), 2);  // no buffer: nothing written, no crash

  char small[32];
  std::memset(small, 'x', sizeof small);
  const int n = game_options_debug_json(small, sizeof small);
  EXPECT_EQ(std::strlen(small), sizeof small - 1);
  EXPECT_EQ(std::string(small), full.substr(0, sizeof small - 1));
  // The entries stopped once the text filled the buffer, so less than the whole.
  EXPECT_GT(n, int(sizeof small));
  EXPECT_LT(n, int(full.size()));
}

// Without a reader of its own the store reads guest memory through the bus,
// where KSEG1 and KSEG0 name the same RAM.
TEST(GameOptionStoreBus, SavesWhatTheGuestStored) {
  TempDir dir;
  memory_init(dir.write("bios.bin", std::string(512 * 1024, '\0')).c_str());
  psx_write_half(0xA0010010, 0x0102);
  const uint32_t addrs[] = {0x80010010};
  const int32_t sizes[] = {2};
  const char* names[] = {"b"};
  const std::string path = (dir / "game.options").string();
  game_options_configure(path.c_str(), addrs, sizes, names, nullptr, nullptr, 1);
  game_options_save_now();
  EXPECT_NE(read_file(path).find("\nb=258\n"), std::string::npos);
  game_options_configure(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
}

}  // namespace

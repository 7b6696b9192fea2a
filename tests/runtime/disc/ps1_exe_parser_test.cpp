// PS-X EXE parsing: header validation and normalisation, file reading, the
// analysis guard, the configured text-size bound and raw images.
#include "runtime/disc/ps1_exe_parser.h"

#include "runtime/disc/ps1_exe_fixture.h"
#include "config/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

namespace {

using Corvane::PS1Executable;
using Corvane::PS1ExeParser;
using corvane_test::ExeWords;
using corvane_test::make_ps1_exe;

struct BufferCase {
  const char* name;
  std::function<void(ExeWords&)> words;
  std::function<void(std::vector<uint8_t>&)> bytes;  // applied after building
  bool ok;
  std::string error;  // the error text after the call (a warning on success)
};

TEST(PS1ExeParser, ParseBufferChecksTheHeaderSizeAndBss) {
  const BufferCase cases[] = {
      {"smallest file", [](ExeWords& w) { w.text_size = 4; }, nullptr, true, ""},
      {"too small", [](ExeWords& w) { w.text_size = 4; }, [](auto& f) { f.pop_back(); }, false,
       "Buffer too small: 2051 bytes (minimum 2052 bytes)"},
      {"bad magic", [](ExeWords& w) { w.magic = "PS-X EXF"; }, nullptr, false,
       "Invalid magic identifier. Expected 'PS-X EXE', got 'PS-X EXF'"},
      {"physical load address becomes KSEG0",
       [](ExeWords& w) {
         w.load_address = 0x00010000;
         w.entry_pc = 0x00010000;
       },
       nullptr, true, ""},
      {"0x200000 is not a physical RAM address", [](ExeWords& w) { w.load_address = 0x00200000; }, nullptr, false,
       "Invalid load address 0x00200000. Must be in KSEG0 (0x80000000-0x9FFFFFFF)"},
      {"empty text", [](ExeWords& w) { w.text_size = 0; }, [](auto& f) { f.resize(2052); }, false,
       "Invalid file size: 0 bytes"},
      {"more than 2 MiB", [](ExeWords& w) { w.text_size = 0x200800; }, nullptr, false,
       "Suspicious file size: 2099200 bytes (> 2MB). PS1 only has 2MB RAM"},
      {"ends exactly at the end of RAM", [](ExeWords& w) { w.text_size = 0x1F0000; }, nullptr, true, ""},
      {"one block past RAM", [](ExeWords& w) { w.text_size = 0x1F0800; }, nullptr, false,
       "Load region overflows RAM: 0x80010000-0x80200800 (beyond 0x80200000)"},
      {"entry outside KSEG0", [](ExeWords& w) { w.entry_pc = 0x00300000; }, nullptr, false,
       "Invalid entry point 0x00300000. Must be in KSEG0"},
      {"entry just past the code", [](ExeWords& w) { w.entry_pc = 0x80010800; }, nullptr, true,
       "Warning: Entry point 0x80010800 is outside loaded range [0x80010000, 0x80010800). This may indicate "
       "overlay-based loading."},
      {"trailing byte", nullptr, [](auto& f) { f.push_back(0); }, false,
       "File size mismatch: header specifies 4096 bytes total (2048 + 2048), got 4097"},
      {"zero BSS inside the code",
       [](ExeWords& w) {
         w.bss_address = 0x80010400;
         w.bss_size = 0x1000;
       },
       nullptr, true, ""},
      {"BSS over a non-zero byte",
       [](ExeWords& w) {
         w.bss_address = 0x80010400;
         w.bss_size = 0x1000;
       },
       [](auto& f) { f[2048 + 0x7FF] = 1; }, false,
       "BSS section [0x80010400, 0x80011400) overlaps non-zero code/data [0x80010000, 0x80010800)"},
      {"BSS before the code",
       [](ExeWords& w) {
         w.bss_address = 0x8000F000;
         w.bss_size = 0x100;
       },
       nullptr, false, "BSS section [0x8000F000, 0x8000F100) begins before code [0x80010000, 0x80010800)"},
      {"BSS after the code ignores the bytes",
       [](ExeWords& w) {
         w.bss_address = 0x80010800;
         w.bss_size = 0x100;
       },
       [](auto& f) { f[2048 + 0x7FF] = 1; }, true, ""},
  };
  for (const BufferCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExeWords words;
    if (c.words) c.words(words);
    std::vector<uint8_t> file = make_ps1_exe(words);
    if (c.bytes) c.bytes(file);
    std::string error = "stale";
    const auto exe = PS1ExeParser::parse_buffer(file, error);
    EXPECT_EQ(exe.has_value(), c.ok);
    EXPECT_EQ(error, c.error);
  }
}

TEST(PS1ExeParser, NormalisesPhysicalAddressesAndKeepsTheCode) {
  ExeWords words;
  words.load_address = 0x00010000;
  words.entry_pc = 0x00010010;
  words.initial_sp = 0x001FFF00;
  std::vector<uint8_t> file = make_ps1_exe(words);
  corvane_test::put_word(file, 0x14, 0x00020000);  // gp
  corvane_test::put_word(file, 0x30, 0x00200000);  // stack address: not a RAM address, kept
  file[2048] = 0xAB;
  std::string error;
  const auto exe = PS1ExeParser::parse_buffer(file, error);
  ASSERT_TRUE(exe) << error;
  EXPECT_EQ(exe->header.load_address, 0x80010000u);
  EXPECT_EQ(exe->header.entry_pc, 0x80010010u);
  EXPECT_EQ(exe->header.initial_gp, 0x80020000u);
  EXPECT_EQ(exe->header.initial_sp, 0x801FFF00u);
  EXPECT_EQ(exe->header.stack_address, 0x00200000u);
  EXPECT_EQ(exe->code.size(), 0x800u);
  EXPECT_EQ(exe->code[0], 0xAB);
  EXPECT_EQ(exe->analysis_guard_bytes, 0u);
}

TEST(PS1ExeParser, ParseFileReportsFileProblems) {
  TempDir dir;
  ExeWords words;
  words.text_size = 4;
  std::vector<uint8_t> small = make_ps1_exe(words);
  small.pop_back();
  corvane_test::write_file(dir / "small.exe", small);
  corvane_test::write_file(dir / "good.exe", make_ps1_exe(words));
  // A large file whose header is fine but whose size is not 2048 + text_size.
  std::vector<uint8_t> large = make_ps1_exe(words);
  large.resize(16 << 20);
  corvane_test::write_file(dir / "large.exe", large);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);  // opening it would wait for a writer

  struct Case {
    std::filesystem::path path;
    bool ok;
    std::string error;
  } cases[] = {
      {dir / "good.exe", true, ""},
      {dir / "small.exe", false, "File too small: 2051 bytes (minimum 2052 bytes)"},
      {dir / "missing.exe", false, "Failed to open file: " + (dir / "missing.exe").string()},
      {dir.path(), false, "Failed to open file: " + dir.path().string()},
      {dir / "fifo", false, "Failed to open file: " + (dir / "fifo").string()},
      {dir / "large.exe", false, "File size mismatch: header specifies 2052 bytes total (2048 + 4), got 16777216"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    std::string error;
    const auto exe = PS1ExeParser::parse_file(c.path, error);
    EXPECT_EQ(exe.has_value(), c.ok);
    EXPECT_EQ(error, c.error);
  }
}

TEST(PS1ExeParser, DecodesTheAnalysisGuard) {
  struct Case {
    const char* magic;
    uint32_t count;
    uint32_t text_size;
    uint32_t expected;
  } cases[] = {
      {"CRVNGRD1", 4096, 4100, 4096}, {"CRVNGRD1", 4096, 4099, 0}, {"CRVNGRD1", 8, 0x800, 8},
      {"CRVNGRD1", 6, 0x800, 0},      {"CRVNGRD1", 0, 0x800, 0},   {"CRVNGRD1", 4100, 0x2000, 0},
      {"CRVNGRD2", 8, 0x800, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    Corvane::PS1ExeHeader header{};
    std::memcpy(header.guard_magic, c.magic, 8);
    header.guard_bytes = c.count;
    EXPECT_EQ(Corvane::decode_analysis_guard_bytes(header, c.text_size), c.expected);
  }
  // parse_buffer records it.
  ExeWords words;
  std::vector<uint8_t> file = make_ps1_exe(words);
  std::memcpy(file.data() + 0x7E0, "CRVNGRD1", 8);
  corvane_test::put_word(file, 0x7E8, 16);
  std::string error;
  EXPECT_EQ(PS1ExeParser::parse_buffer(file, error)->analysis_guard_bytes, 16u);
}

TEST(PS1ExeParser, StaticAnalysisBoundAcceptsReservationsAndTruncatesToPages) {
  struct Case {
    uint32_t entry_pc;
    uint32_t bound;
    bool ok;
    uint32_t text_size_after;
    std::string error;
  } cases[] = {
      {0x80010000, 0x1234, true, 0x1234, ""},
      {0x80010000, 0x2000, true, 0x1234, ""},
      {0x80010000, 0x1000, true, 0x1000, ""},
      {0x80010000, 0x3000, false, 0x1234,
       "game.text_size 0x3000 exceeds PS-X EXE size 0x1234 and is not its canonical page-rounded reservation"},
      {0x80010000, 0, false, 0x1234, "game.text_size must be nonzero"},
      {0x80010000, 0x1002, false, 0x1234, "game.text_size 0x1002 is not instruction-aligned"},
      {0x80010000, 0x1F1000, false, 0x1234, "game.text_size 0x1F1000 extends past PS1 RAM"},
      {0x80010000, 0xFFFFF000, false, 0x1234, "game.text_size 0xFFFFF000 extends past PS1 RAM"},
      {0x80011000, 0x1000, false, 0x1234, "game.text_size 0x1000 excludes entry_pc 0x80011000"},
      {0x80010000, 0x800, false, 0x1234, "truncated game.text_size 0x800 must be 4 KiB page-aligned"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bound);
    ExeWords words;
    words.text_size = 0x1234;
    words.entry_pc = c.entry_pc;
    std::string error;
    auto exe = PS1ExeParser::parse_buffer(make_ps1_exe(words), error);
    ASSERT_TRUE(exe);
    exe->analysis_guard_bytes = 8;
    error.clear();
    EXPECT_EQ(Corvane::apply_static_analysis_bound(*exe, c.bound, error), c.ok);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(exe->header.text_size, c.text_size_after);
    if (c.ok && c.text_size_after < 0x1234) {
      EXPECT_EQ(exe->code.size(), c.text_size_after);
      EXPECT_EQ(exe->analysis_guard_bytes, 0u);
    }
  }
  // A payload that no longer matches its header is refused rather than cut.
  ExeWords words;
  words.text_size = 0x1234;
  std::string error;
  auto exe = PS1ExeParser::parse_buffer(make_ps1_exe(words), error);
  exe->code.resize(0x1000);
  EXPECT_FALSE(Corvane::apply_static_analysis_bound(*exe, 0x1000, error));
  EXPECT_EQ(error, "cannot apply analysis bound: EXE payload is 4096 bytes, header is 4660");
}

TEST(PS1ExeParser, RawImagesMustHoldTheEntryInstruction) {
  TempDir dir;
  corvane_test::write_file(dir / "six.bin", std::vector<uint8_t>(6, 0x11));
  corvane_test::write_file(dir / "two.bin", std::vector<uint8_t>(2, 0));
  corvane_test::write_file(dir / "eight.bin", std::vector<uint8_t>(8, 0));
  struct Case {
    const char* file;
    uint32_t load;
    uint32_t entry;
    std::string error;  // empty: parses
  } cases[] = {
      {"six.bin", 0x80010000, 0x80010000, ""},
      {"six.bin", 0x80010000, 0x80010004,
       "Raw image entry point 0x80010004 does not identify a complete instruction in the image"},
      {"six.bin", 0x80010000, 0xFFFFFFFC,
       "Raw image entry point 0xFFFFFFFC does not identify a complete instruction in the image"},
      {"six.bin", 0x80010002, 0x80010004, "Raw image load address and entry point must be instruction-aligned"},
      {"six.bin", 0x00010000, 0x00010000,
       "Invalid raw image load address 0x00010000. Must be in the 8 MiB developer KSEG0 RAM aperture"},
      {"missing.bin", 0x80010000, 0x80010000, "Failed to open raw image: " + (dir / "missing.bin").string()},
      {"two.bin", 0x80010000, 0x80010000, "Raw image size 2 is outside the supported 4-byte to 8 MiB range"},
      {"eight.bin", 0x807FFFFC, 0x807FFFFC,
       "Raw image load region 0x807FFFFC-0x80800004 extends past the 8 MiB developer RAM aperture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    std::string error;
    const auto exe = PS1ExeParser::parse_raw_file(dir / c.file, c.load, c.entry, error);
    EXPECT_EQ(exe.has_value(), c.error.empty());
    EXPECT_EQ(error, c.error);
    if (exe) {
      EXPECT_EQ(std::memcmp(exe->header.magic, "PS-X EXE", 8), 0);
      EXPECT_EQ(exe->header.text_size, 6u);
      EXPECT_EQ(exe->header.entry_pc, c.entry);
      EXPECT_EQ(exe->code, std::vector<uint8_t>(6, 0x11));
    }
  }
}

}  // namespace

// The launcher model's memory cards and media extras: new cards written
// whole by the memory-card device's writer, the used-block mask from the
// host's summary, the multitap's visible players, the Transfer Pak toggle,
// the solar-sensor texts and the game password in its text and binary
// stores, and something other than a file in place of a store.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "host/startup/launcher/launcher_record.h"
#include "launcher/core/launcher_media.h"
#include "runtime/devices/sio/memcard.h"
#include "tests/launcher/launcher_files_fixture.h"
#include "tests/launcher/psx_model_fixture.h"
#include "support/special_files.h"

namespace {

namespace fs = std::filesystem;
using launcher_test::FilesTest;

// A model of a PlayStation host (or another platform) with host changes.
LauncherModel* build(const std::function<void(ValethLauncherCHost&)>& edit, const char* platform = "PLAYSTATION") {
  static LauncherModel model;
  launcher_test::init_psx_model(&model, edit, nullptr, platform);
  return &model;
}

using MemcardTest = FilesTest;

TEST_F(MemcardTest, NewCardIsAFormattedImageReplacingTheOldFileWhole) {
  LauncherModel* m = build(nullptr);
  const std::string card = write("cards/slot1.mcd", std::string(200000, 'x'));
  launcher_model_new_memcard(m, 0, card.c_str());
  const std::string img = read(card);
  ASSERT_EQ(img.size(), 131072u);
  const struct {
    size_t offset;
    uint8_t value;
  } bytes[] = {{0x00, 'M'},   {0x01, 'C'},   {0x02, 0x00},  {0x7F, 0x0E},   {0x80, 0xA0},   {0x88, 0xFF},
               {0xFF, 0xA0},  {0x780, 0xA0}, {0x7FF, 0xA0}, {0x800, 0xFF},  {0x803, 0xFF},  {0x804, 0x00},
               {0x87F, 0x00}, {0x1200, 0},   {0x1F7F, 0},   {0x2000, 0xFF}, {0x1FFFF, 0xFF}};
  for (const auto& b : bytes) EXPECT_EQ(uint8_t(img[b.offset]), b.value) << std::hex << b.offset;
  EXPECT_EQ(img.compare(0x1F80, 0x80, img, 0, 0x80), 0);
  EXPECT_STREQ(m->settings_block.memcard_paths[0], card.c_str());
  EXPECT_EQ(m->memcard_created[0], 1);
  EXPECT_EQ(launcher_model_memcard_blocks_used(m, 0), 0);

  // Slot 3, an empty path and a path that cannot be written change nothing.
  launcher_model_new_memcard(m, 2, (dir / "three.mcd").c_str());
  launcher_model_new_memcard(m, 1, "");
  launcher_model_new_memcard(m, 1, nullptr);
  launcher_model_new_memcard(m, 1, (dir / "cards/slot1.mcd/inside.mcd").c_str());
  EXPECT_FALSE(fs::exists(dir / "three.mcd"));
  EXPECT_STREQ(m->settings_block.memcard_paths[1], "");
  EXPECT_EQ(m->memcard_created[1], 0);
  EXPECT_EQ(read(card).size(), 131072u);
}

TEST_F(MemcardTest, UsedBlocksComeFromTheHostSummaryOfADeviceWrittenCard) {
  const fs::path card = dir / "card.mcd";
  ASSERT_EQ(memcard_format_file(card.c_str()), 0);
  const MemcardSlotSpec spec[2] = {{card.c_str(), 1}, {nullptr, 0}};
  memcard_init_slots(dir.c_str(), spec);
  for (const auto& [frame, state] : {std::pair{1, 0x51}, {3, 0x51}, {4, 0x52}}) {
    uint8_t sector[128] = {};
    ASSERT_EQ(memcard_read_sector(0, uint32_t(frame), sector), 0);
    sector[0] = uint8_t(state);
    ASSERT_EQ(memcard_write_sector(0, uint32_t(frame), sector), 0);
  }
  memcard_flush_all();
  memcard_init_slots(nullptr, nullptr);  // the device lets the file go

  LauncherModel* m = build([](ValethLauncherCHost& h) { h.memcard_summary = psx_memcard_summary; });
  launcher_model_set_memcard_path(m, 0, card.c_str());
  EXPECT_EQ(launcher_model_memcard_blocks_used(m, 0), 0x0D);
  EXPECT_EQ(m->memcard_formatted[0], 1);
  // A card the summary cannot read reads as empty, never as the sample.
  launcher_model_set_memcard_path(m, 1, (dir / "missing.mcd").c_str());
  EXPECT_EQ(m->memcard_summary_ok[1], 0);
  EXPECT_EQ(launcher_model_memcard_blocks_used(m, 1), 0);
  // Without any summary the page gets its samples.
  LauncherModel* bare = build(nullptr);
  EXPECT_EQ(launcher_model_memcard_blocks_used(bare, 0), 0x25);
  EXPECT_EQ(launcher_model_memcard_blocks_used(bare, 1), 0x09);
  const int32_t enabled = bare->settings_block.memcard_enabled[1];
  launcher_model_toggle_memcard(bare, 1);
  EXPECT_EQ(bare->settings_block.memcard_enabled[1], !enabled);
}

TEST(LauncherMedia, MultitapDecidesTheVisiblePlayers) {
  LauncherModel* m = build([](ValethLauncherCHost& h) { h.players = 8; });
  ASSERT_EQ(launcher_model_multitap_available(m), 1);
  EXPECT_EQ(launcher_model_visible_player_count(m), m->settings_block.multitap ? 8 : 2);
  if (!m->settings_block.multitap) launcher_model_toggle_multitap(m);
  EXPECT_EQ(launcher_model_visible_player_count(m), 8);
  m->capture_player = 4;
  launcher_model_toggle_multitap(m);
  EXPECT_EQ(launcher_model_multitap_enabled(m), 0);
  EXPECT_EQ(launcher_model_visible_player_count(m), 2);
  EXPECT_EQ(m->capture_player, 1);
  EXPECT_EQ(launcher_model_visible_player_count(nullptr), 1);

  // Two players: no multitap, and toggling does nothing.
  LauncherModel* two = build(nullptr);
  EXPECT_EQ(launcher_model_multitap_available(two), 0);
  launcher_model_toggle_multitap(two);
  EXPECT_EQ(two->settings_block.multitap, 0);
  EXPECT_EQ(launcher_model_visible_player_count(two), 2);
  // Analog on the multitap is refused when every pad is fixed to D-pad.
  LauncherModel* digital = build([](ValethLauncherCHost& h) {
    h.players = 4;
    h.fixed_pad_mode = 2;
  });
  EXPECT_EQ(launcher_model_multitap_analog_available(digital), 0);
}

int g_tpak_calls;
int tpak_check(const char*, const char* save, ValethLauncherCTpakInfo* out) {
  ++g_tpak_calls;
  snprintf(out->title, sizeof out->title, "%s", save ? save : "no save");
  return 1;
}

TEST(LauncherMedia, TransferPakPorts) {
  LauncherModel* m = build(
      [](ValethLauncherCHost& h) {
        h.tpak_ports = 2;
        h.tpak_check = tpak_check;
      },
      "N64");
  ASSERT_EQ(m->transfer_pak_ports, 2);
  g_tpak_calls = 0;
  launcher_model_set_tpak_rom(m, 0, "red.gb");
  EXPECT_EQ(m->settings_block.tpak_enabled[0], 1);
  EXPECT_EQ(g_tpak_calls, 1);
  EXPECT_STREQ(m->tpak_info[0].title, "no save");
  launcher_model_set_tpak_save(m, 0, "red.sav");
  EXPECT_STREQ(m->tpak_info[0].title, "red.sav");

  // The toggle from each value, with and without a cartridge.
  const struct {
    int32_t before;
    bool cartridge;
    int32_t after;
  } toggles[] = {{1, true, -1}, {-1, true, 1}, {0, true, -1}, {0, false, 1}, {5, false, -1}};
  for (const auto& t : toggles) {
    std::strcpy(m->settings_block.tpak_rom[1], t.cartridge ? "blue.gb" : "");
    m->settings_block.tpak_enabled[1] = t.before;
    launcher_model_toggle_tpak(m, 1);
    EXPECT_EQ(m->settings_block.tpak_enabled[1], t.after) << t.before << " " << t.cartridge;
  }
  launcher_model_clear_tpak(m, 0);
  EXPECT_EQ(m->tpak_checked[0], 0);
  EXPECT_EQ(launcher_model_tpak_enabled(m, 0), 0);
  launcher_model_set_tpak_rom(m, 2, "beyond.gb");  // no third port
  EXPECT_STREQ(m->settings_block.tpak_rom[2], "");
}

TEST(LauncherMedia, SettersNeedTheirFeature) {
  LauncherModel* off = build(nullptr);
  launcher_model_set_solar_zip(off, "12345");
  launcher_model_toggle_integer_scale(off);
  launcher_model_toggle_hdpack(off);
  launcher_model_toggle_msu1(off);
  launcher_model_toggle_virtual_stylus(off);
  EXPECT_STREQ(off->settings_block.solar_zip, "");
  EXPECT_EQ(off->settings_block.integer_scale + off->settings_block.hdpack_on + off->settings_block.msu1_enabled, 0);
  EXPECT_EQ(launcher_model_virtual_stylus_enabled(off), 0);

  LauncherModel* m = build([](ValethLauncherCHost& h) {
    h.solar_offered = 1;
    h.virtual_stylus_offered = 1;
  });
  launcher_model_set_solar_zip(m, " \t 90210-12345678901 \t");
  EXPECT_STREQ(m->settings_block.solar_zip, "90210-123456789");
  launcher_model_set_solar_country(m, "  United States ");
  EXPECT_STREQ(m->settings_block.solar_country, "United ");
  launcher_model_set_solar_manual_step(m, 12);
  launcher_model_set_solar_full_sun(m, 100);
  EXPECT_EQ(m->settings_block.solar_manual_step, 8);
  EXPECT_EQ(m->settings_block.solar_full_sun, 300);
  m->settings_block.virtual_stylus = -1;
  launcher_model_toggle_virtual_stylus(m);
  EXPECT_EQ(m->settings_block.virtual_stylus, 1);
  EXPECT_STREQ(launcher_model_audio_device_label(m), "(system default)");
  launcher_model_set_audio_device(m, "USB Headset");
  EXPECT_STREQ(launcher_model_audio_device_label(m), "USB Headset");
}

using BatterySaveTest = FilesTest;

TEST_F(BatterySaveTest, ImportAndClearKeepABackup) {
  const std::string save = (dir / "game.srm").string();
  const std::string chosen = write("other.srm", "new save");
  LauncherModel* m = build([&](ValethLauncherCHost& h) { h.battery_save_path = save.c_str(); }, "SNES");
  launcher_model_import_sram(m, chosen.c_str());
  EXPECT_EQ(read(save), "new save");
  EXPECT_FALSE(fs::exists(save + ".bak"));
  write("other.srm", "newer save");
  launcher_model_import_sram(m, chosen.c_str());
  EXPECT_EQ(read(save), "newer save");
  EXPECT_EQ(read(save + ".bak"), "new save");
  launcher_model_clear_sram(m);
  EXPECT_FALSE(fs::exists(save));
  EXPECT_EQ(read(save + ".bak"), "newer save");
}

using PasswordTest = FilesTest;

TEST_F(PasswordTest, TextStoreKeepsTheFirstLine) {
  const std::string file = write("password.txt", "ABCD-EFGH\r\nsecond line\n");
  LauncherModel* m = build([&](ValethLauncherCHost& h) { h.password_files.path = file.c_str(); });
  EXPECT_STREQ(m->password_text, "ABCD-EFGH");
  launcher_model_password_commit(m, "NEW WORD");
  EXPECT_EQ(read(file), "NEW WORD\n");
  EXPECT_STREQ(m->password_text, "NEW WORD");
}

// The 22-byte record of the digits, with its check byte.
std::string record(const uint8_t (&d)[12]) {
  std::string r("TAVPASS\0\1", 9);
  for (uint8_t v : d) r += char(v);
  uint8_t h = uint8_t(0x9A ^ d[0]);
  for (int i = 1; i < 12; ++i) h = uint8_t((h * 33) ^ d[i]);
  return r + char(h);
}

TEST_F(PasswordTest, BinaryStoreTakesTwelveDigitsOneToEight) {
  const std::string file = (dir / "save.bin").string();
  LauncherModel* m = build([&](ValethLauncherCHost& h) {
    h.password_files2.path = file.c_str();
    h.password_files2.value = 64;   // the file's size
    h.password_files2.value2 = 16;  // the record's offset
  });
  EXPECT_STREQ(m->password_text, "");
  // A missing file is created at its size, zero-filled, the record at 16.
  launcher_model_password_commit(m, "1234 5678\t-8765\n");
  const uint8_t digits[12] = {1, 2, 3, 4, 5, 6, 7, 8, 8, 7, 6, 5};
  std::string written = read(file);
  EXPECT_EQ(written, std::string(16, '\0') + record(digits) + std::string(64 - 16 - 22, '\0'));
  EXPECT_STREQ(m->password_text, "1234-5678-8765");

  const char* refused[] = {"1234-5678-8760", "1234-5678-8769", "1234-5678-876", "1234-5678-87654", "1234-5678-876x",
                           nullptr};
  for (const char* text : refused) {
    launcher_model_password_commit(m, text);
    EXPECT_EQ(read(file), written) << text;
    EXPECT_STREQ(m->password_text, "1234-5678-8765") << text;
  }
  // A record with a wrong check byte reads as no password.
  written[16 + 21] = char(written[16 + 21] ^ 1);
  std::ofstream(file, std::ios::binary) << written;
  launcher_model_password_reload(m);
  EXPECT_STREQ(m->password_text, "");
}

TEST_F(PasswordTest, BinaryRecordBeyondTheDeclaredSizeGrowsTheFile) {
  const std::string file = write("small.bin", std::string(10, 'k'));
  LauncherModel* m = build([&](ValethLauncherCHost& h) {
    h.password_files2.path = file.c_str();
    h.password_files2.value = 20;
    h.password_files2.value2 = 4;
  });
  launcher_model_password_commit(m, "111122223333");
  const std::string bytes = read(file);
  ASSERT_EQ(bytes.size(), 26u);
  EXPECT_EQ(bytes.substr(0, 4), "kkkk");
  EXPECT_EQ(bytes.substr(4, 7), "TAVPASS");
  EXPECT_STREQ(m->password_text, "1111-2222-3333");
}

// Something other than a file in place of either store (a FIFO nobody
// writes to, a folder, a link to /dev/zero) holds no password, and a commit
// to the binary store leaves it as it is, at once: a read that waited on
// the FIFO, or a write that filled it (the declared size is past its
// buffer), would hang the test, so an alarm ends it instead.
TEST_F(PasswordTest, SomethingOtherThanAFileHoldsNoPasswordAtOnce) {
  alarm(60);
  const std::string file = (dir / "store").string();
  for (const bool binary : {false, true}) {
    for (const test_support::SpecialFile& k : test_support::kSpecialFiles) {
      SCOPED_TRACE(std::string(k.what) + (binary ? " as the binary store" : " as the text store"));
      ASSERT_TRUE(k.make(file));
      const fs::file_type type = fs::symlink_status(file).type();
      LauncherModel* m = build([&](ValethLauncherCHost& h) {
        if (binary) {
          h.password_files2.path = file.c_str();
          h.password_files2.value = 1 << 20;
        } else {
          h.password_files.path = file.c_str();
        }
      });
      EXPECT_STREQ(m->password_text, "");
      if (binary) launcher_model_password_commit(m, "111122223333");
      EXPECT_STREQ(m->password_text, "");
      EXPECT_EQ(fs::symlink_status(file).type(), type) << "left as it is";
      fs::remove_all(file);
    }
  }
  alarm(0);
}

}  // namespace

// The built-in platform profiles (see launcher_model.h). One row per
// console; the PlayStation row is the one this program's host selects, the
// others serve hosts of other consoles.
#include <string.h>

#include "launcher/core/launcher_model.h"

namespace {

// Ids run from 0 in table order, here and in the tables below, but they mean something only within
// one platform: id 4 is Triangle here and A on the cartridge consoles.
const LauncherButton kPsxButtons[] = {
    {"Up", 0},           {"Down", 1},          {"Left", 2},          {"Right", 3},          {"Triangle", 4},
    {"Circle", 5},       {"Cross", 6},         {"Square", 7},        {"L1", 8},             {"L2", 9},
    {"R1", 10},          {"R2", 11},           {"L3", 12},           {"R3", 13},            {"Start", 14},
    {"Select", 15},      {"L-Stick Up", 16},   {"L-Stick Down", 17}, {"L-Stick Left", 18},  {"L-Stick Right", 19},
    {"R-Stick Up", 20},  {"R-Stick Down", 21}, {"R-Stick Left", 22}, {"R-Stick Right", 23},
};
// Shared by the snes, nds, smsgg and vb rows, so an edit here reaches all four.
const LauncherButton kSnesButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},     {"B", 5},
                                       {"X", 6},  {"Y", 7},    {"L", 8},    {"R", 9},     {"Start", 10}, {"Select", 11}};
const LauncherButton kN64Buttons[] = {
    {"Up", 0},     {"Down", 1},   {"Left", 2},    {"Right", 3},   {"A", 4},       {"B", 5},
    {"Z", 6},      {"L", 7},      {"R", 8},       {"Start", 9},   {"C-Up", 10},   {"C-Down", 11},
    {"C-Left", 12}, {"C-Right", 13}, {"Stick Up", 14}, {"Stick Down", 15}, {"Stick Left", 16}, {"Stick Right", 17}};
const LauncherButton kGenesisButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3},  {"A", 4},  {"B", 5},
                                          {"C", 6},  {"Start", 7}, {"X", 8},   {"Y", 9},      {"Z", 10}, {"Mode", 11}};
const LauncherButton kGbaButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3},   {"A", 4},
                                      {"B", 5},  {"L", 6},    {"R", 7},    {"Start", 8},   {"Select", 9}};
// Shared by the nes, gbc and gb rows.
const LauncherButton kEightButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2},  {"Right", 3},
                                        {"A", 4},  {"B", 5},    {"Start", 6}, {"Select", 7}};

// The page, tab and panel lists end in nullptr because a profile has no count field for them;
// without it a reader would run past the array.
const char* const kPsxGamePages[] = {"game", "controller", "save", nullptr};
const char* const kPsxSettingsTabs[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
const char* const kPsxExtraPanels[] = {"controller_config", nullptr};
const char* const kCartGamePages[] = {"game", "controller", nullptr};
const char* const kCartSettingsTabs[] = {"video", "audio", "input", "hotkeys", nullptr};

// The pattern lists have no terminator: the row's pattern_count bounds them, so a pattern added
// here is not seen until that count is raised.
const char* const kPsxPatterns[] = {"*.cue", "*.bin", "*.car", "*.sbi"};
const char* const kSnesPatterns[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};
const char* const kN64Patterns[] = {"*.z64", "*.n64", "*.v64"};
const char* const kGenesisPatterns[] = {"*.bin", "*.md", "*.gen", "*.smd"};
const char* const kGbaPatterns[] = {"*.gba", "*.agb", "*.bin"};
const char* const kNesPatterns[] = {"*.nes"};
const char* const kGbPatterns[] = {"*.gb", "*.gbc", "*.sgb"};
const char* const kNdsPatterns[] = {"*.nds", "*.srl"};

const char* const kGbaScreens[] = {"Raw", "Unlit", "Frontlit", "Backlit", "Classic"};
const char* const kGbScreens[] = {"DMG", "Game Boy Pocket", "Game Boy Light", "Black & White", "Amber (Phosphor)",
                                  "Super Game Boy", "Super Game Boy (No Border)"};
const char* const kNesRenderers[] = {"Accelerated", "Software"};

// Takes the array by reference so its length is known at compile time: kPsxButtons gives 24. A
// plain pointer does not match and fails to compile.
template <size_t N>
constexpr int64_t count(const LauncherButton (&)[N]) {
  return int64_t(N);
}

// A cartridge console's row: the fields that differ between them.
constexpr LauncherPlatformProfile cart(const char* code, const char* name, const LauncherButton* buttons,
                                       int64_t button_count, int32_t max_players, const char* const* patterns,
                                       int32_t pattern_count, const char* filter) {
  // Value-initialised, so fields not set below stay zero or null, and those values carry meaning:
  // media_kind 0 is a cartridge, and null pad_modes or screen_kind_names select the built-in
  // choices.
  LauncherPlatformProfile p{};
  p.code = code;
  p.name = name;
  p.binds_section = code;
  p.media_noun = "ROM";
  p.buttons = buttons;
  p.button_count = button_count;
  p.pad_image = "pad.tga";
  p.max_players = max_players;
  p.save_kind = 1;
  p.hotkey_mask = 0xFFFF;
  p.key_slots = 1;
  p.game_pages = kCartGamePages;
  p.settings_tabs = kCartSettingsTabs;
  p.file_patterns = patterns;
  p.pattern_count = pattern_count;
  p.filter_text = filter;
  return p;
}

LauncherPlatformProfile psx_row() {
  LauncherPlatformProfile p{};
  // launcher_model_is_psx compares this text with strcmp, so another spelling or letter case here
  // would make it false for the PlayStation row.
  p.code = "psx";
  p.name = "PLAYSTATION";
  p.binds_section = "psx";
  p.media_noun = "Disc";
  p.buttons = kPsxButtons;
  p.button_count = count(kPsxButtons);
  p.pad_image = "pad.tga";
  p.pad_image_analog = "pad_analog.tga";
  p.pad_image_digital = "pad_digital.tga";
  p.max_players = 8;
  p.save_kind = 2;
  p.memcard_slots = 2;
  // Bits 0, 4, 7, 8 and 9 are set, so the hotkeys page shows five of the sixteen; cartridge rows
  // set all sixteen with 0xFFFF.
  p.hotkey_mask = 0x391;
  p.key_slots = 2;
  p.media_kind = 1;
  p.game_pages = kPsxGamePages;
  p.settings_tabs = kPsxSettingsTabs;
  p.extra_panels = kPsxExtraPanels;
  p.file_patterns = kPsxPatterns;
  p.pattern_count = 4;
  p.filter_text = "PlayStation disc / SBI (.cue/.bin/.car/.sbi)";
  p.brand_image = "brand_psx.tga";
  return p;
}

// Works on a copy of the row and returns it, so it can wrap a cart() call inside the table below.
// The names have no terminator, so n has to match their number: 5 for kGbaScreens, 7 for
// kGbScreens.
LauncherPlatformProfile with_screens(LauncherPlatformProfile p, const char* const* names, int32_t n) {
  p.screen_kind_names = names;
  p.screen_kind_count = n;
  return p;
}

LauncherPlatformProfile with_renderers(LauncherPlatformProfile p, const char* const* pair) {
  p.renderer_pair = pair;
  return p;
}

LauncherPlatformProfile genesis_row() {
  LauncherPlatformProfile p = cart("genesis", "SEGA GENESIS", kGenesisButtons, count(kGenesisButtons), 2,
                                   kGenesisPatterns, 4, "Sega Genesis ROM (.bin/.md/.gen/.smd)");
  // cart() has no parameter for this field, so it is set on the returned row; the other profiles
  // keep 0.
  p.widescreen_cells = 1;
  return p;
}

// Alias::row indexes this table, so a row inserted or moved here shifts what the aliases select:
// "GAME BOY" names row 7 and would find its neighbour. New rows also need LAUNCHER_PROFILE_COUNT
// raised.
const LauncherPlatformProfile kProfiles[LAUNCHER_PROFILE_COUNT] = {
    psx_row(),
    cart("snes", "SUPER NINTENDO", kSnesButtons, count(kSnesButtons), 2, kSnesPatterns, 4,
         "SNES ROM (.sfc .smc .fig .swc)"),
    cart("n64", "NINTENDO 64", kN64Buttons, count(kN64Buttons), 4, kN64Patterns, 3, "N64 ROM (.z64 .n64 .v64)"),
    genesis_row(),
    with_screens(cart("gba", "GAME BOY ADVANCE", kGbaButtons, count(kGbaButtons), 1, kGbaPatterns, 3,
                      "Game Boy Advance ROM (.gba)"),
                 kGbaScreens, 5),
    with_renderers(cart("nes", "NINTENDO ENTERTAINMENT SYSTEM", kEightButtons, count(kEightButtons), 2,
                        kNesPatterns, 1, "NES ROM (.nes)"),
                   kNesRenderers),
    with_screens(cart("gbc", "GAME BOY COLOR", kEightButtons, count(kEightButtons), 1, kGbPatterns, 3,
                      "Game Boy Color ROM (.gbc/.gb)"),
                 kGbScreens, 7),
    with_screens(cart("gb", "GAME BOY", kEightButtons, count(kEightButtons), 1, kGbPatterns, 3,
                      "Game Boy ROM (.gb/.gbc)"),
                 kGbScreens, 7),
    cart("nds", "NINTENDO DS", kSnesButtons, count(kSnesButtons), 1, kNdsPatterns, 1, "Nintendo DS ROM (.nds .srl)"),
    cart("smsgg", "MASTER SYSTEM", kSnesButtons, count(kSnesButtons), 2, nullptr, 0, nullptr),
    cart("vb", "VIRTUAL BOY", kSnesButtons, count(kSnesButtons), 2, nullptr, 0, nullptr),
};

// The names that select a row, in the order they are tried, with the row.
struct Alias {
  const char* name;
  int row;
};
// Holds the name of each profile plus two short forms, "GENESIS" for row 3 and "NINTENDO" for row
// 5. The short codes such as "psx" are not listed and find nothing.
const Alias kAliases[] = {
    {"PLAYSTATION", 0},    {"SUPER NINTENDO", 1}, {"NINTENDO 64", 2},  {"SEGA GENESIS", 3},
    {"GENESIS", 3},        {"GAME BOY ADVANCE", 4}, {"NINTENDO ENTERTAINMENT SYSTEM", 5}, {"NINTENDO", 5},
    {"GAME BOY COLOR", 6}, {"GAME BOY", 7},       {"NINTENDO DS", 8},  {"MASTER SYSTEM", 9},
    {"VIRTUAL BOY", 10},
};

// Folds only ASCII a..z, by subtracting 32 ('a' 97 becomes 'A' 65), so the result does not depend
// on the locale; other bytes must match exactly.
bool equals_nocase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'a' && x <= 'z') x = char(x - 32);
    if (y >= 'a' && y <= 'z') y = char(y - 32);
    if (x != y) return false;
  }
  // The loop stops at the end of the shorter text, so both must end here: "GAME BOY" against "GAME
  // BOY COLOR" compares NUL with a blank and fails. A prefix therefore never selects a row,
  // whatever the alias order.
  return *a == *b;
}

}  // namespace

const LauncherPlatformProfile* launcher_profiles(void) { return kProfiles; }

// The result points into the static table: the caller must not free it, and it stays the same for
// repeated lookups of a name.
const LauncherPlatformProfile* launcher_profile_by_name(const char* name) {
  if (!name || !*name) return nullptr;
  for (const Alias& a : kAliases)
    if (equals_nocase(name, a.name)) return &kProfiles[a.row];
  return nullptr;
}

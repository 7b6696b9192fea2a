// The three platforms' pad specs and their wrappers (see pad_profiles.h).
#include "launcher/core/binds/pad_profiles.h"

#include <ctype.h>
#include <string.h>

#include "launcher/core/binds/pad_binds.h"

namespace {

// Describes the pad rows of three platforms and exposes the generic profile engine once per
// platform. Each platform has a table of file keys and a table of default SDL sources, matched by
// index and tied together in a PadBindsSpec. The macro below stamps out wrappers that pass the
// address of that spec, which is also how the engine finds the platform's store. A row number
// therefore means a position in these tables, and reordering one table without the other changes
// what the defaults bind. The remaining functions translate old SNES tokens and page rows and work
// out the N64 path.
const char* const kPsxKeys[] = {"up",     "down",   "left",    "right",    "triangle", "circle",
                                "cross",  "square", "l1",      "l2",       "r1",       "r2",
                                "l3",     "r3",     "start",   "select",   "ls_up",    "ls_down",
                                "ls_left", "ls_right", "rs_up", "rs_down", "rs_left",  "rs_right"};
// Face buttons go by position, not by letter: SDL's "y" is the top button, so it serves triangle,
// and "a" at the bottom serves cross. Stick rows need a sign because each one covers half an axis:
// "lefty-" is up, "lefty+" is down.
const char* const kPsxSources[] = {"dpup",    "dpdown",  "dpleft",    "dpright",      "y",           "b",
                                   "a",       "x",       "leftshoulder", "lefttrigger", "rightshoulder", "righttrigger",
                                   "leftstick", "rightstick", "start", "back",        "lefty-",      "lefty+",
                                   "leftx-",  "leftx+",  "righty-",   "righty+",      "rightx-",     "rightx+"};
// A file in which no line starts with either prefix has no stick rows, and the engine rewrites it
// with them. The closing null ends the engine's loop over the prefixes.
const char* const kPsxMarkers[] = {"ls_", "rs_", nullptr};

// The four directions must stay first, since the spec's repair range covers rows 0 to 3.
const char* const kSnesKeys[] = {"up", "down", "left", "right", "select", "start", "a", "b", "x", "y", "l", "r"};
// Letters cross over on purpose of position: the SNES A button sits on the right, where SDL's name
// is "b", and likewise X on top is "y".
const char* const kSnesSources[] = {"dpup", "dpdown", "dpleft", "dpright", "back", "start",
                                    "b",    "a",      "y",      "x",       "leftshoulder", "rightshoulder"};

// The d-pad starts at row 4, after a, b, z and start; repair_first in the spec has to follow if
// rows are inserted before it.
const char* const kN64Keys[] = {"a",       "b",        "z",          "start",    "dpad_up",    "dpad_down",
                                "dpad_left", "dpad_right", "l",      "r",        "c_up",       "c_down",
                                "c_left",  "c_right",  "stick_up",   "stick_down", "stick_left", "stick_right"};
// The C buttons default to the right stick and the N64 stick to the left one, each direction being
// half an axis.
const char* const kN64Sources[] = {"a",        "b",        "lefttrigger+", "start",   "dpup",    "dpdown",
                                   "dpleft",   "dpright",  "leftshoulder", "rightshoulder", "righty-", "righty+",
                                   "rightx-",  "rightx+",  "lefty-",       "lefty+",  "leftx-",  "leftx+"};

}  // namespace

// The values follow the field order of PadBindsSpec: 24 rows, a repair range of 4 rows, a 10
// percent dead zone and a key column of 9. The 24 rows fill VUI_PAD_MAX_ROWS, so a further row
// would be ignored unless that limit grows. The [controller] section in the header isn't managed
// by the engine, so later rewrites carry its lines over unchanged and never update its dead zone.
const PadBindsSpec kPsxPadBindsSpec = {
    kPsxKeys, kPsxSources, 24, 4, 10, 9,
    "; Corvane input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n",
    kPsxMarkers, 0};

// A key width of 0 lets the engine choose, which gives 11 here as all row names are shorter.
// Without markers, a readable file is rewritten at load only when a d-pad row is repaired.
const PadBindsSpec kSnesPadBindsSpec = {
    kSnesKeys, kSnesSources, 12, 4, 10, 0,
    "; thistlemark input mapping. A SNES button is active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>],\n"
    "; keyed by SDL joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n",
    nullptr, 0};

// The closing 4 is repair_first: with a length of 4 the repair covers rows 4 to 7, dpad_up to
// dpad_right. The key width comes out as 11, the length of "stick_right".
const PadBindsSpec kN64PadBindsSpec = {
    kN64Keys, kN64Sources, 18, 4, 15, 0,
    "; fernwick input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \xE2\x80\x94 they stay in the runners' own input.cfg.\n"
    "\n",
    nullptr, 4};

// One wrapper family per platform: the same arguments less the layout.
#define PAD_PROFILE_WRAPPERS(prefix, spec, label_fn)                                                             \
  void prefix##_init(const char* path) { vui_pad_binds_init(&spec, path); }                                      \
  void prefix##_##label_fn(const char* path, const char* guid, int row, char* buf, int size) {                   \
    vui_pad_binds_label(&spec, path, guid, row, buf, size);                                                      \
  }                                                                                                              \
  void prefix##_set(const char* path, const char* guid, int row, int kind, int index, int sign) {                \
    vui_pad_binds_set(&spec, path, guid, row, kind, index, sign);                                                \
  }                                                                                                              \
  void prefix##_reset(const char* path, const char* guid) { vui_pad_binds_reset(&spec, path, guid); }            \
  void prefix##_remember(const char* path, const char* guid, const char* name, int deadzone) {                   \
    vui_pad_binds_remember(&spec, path, guid, name, deadzone);                                                   \
  }                                                                                                              \
  void prefix##_save_profile(const char* path, const char* guid, const char* name, int name_custom, int dz) {    \
    vui_pad_binds_save_profile(&spec, path, guid, name, name_custom, dz);                                        \
  }                                                                                                              \
  void prefix##_rename(const char* path, const char* guid, const char* name) {                                   \
    vui_pad_binds_rename(&spec, path, guid, name);                                                               \
  }                                                                                                              \
  void prefix##_delete(const char* path, const char* guid) { vui_pad_binds_delete(&spec, path, guid); }          \
  int prefix##_known_count(const char* path) { return vui_pad_binds_known_count(&spec, path); }                  \
  int prefix##_known_at(const char* path, int index, char* guid_buf, int guid_size, char* name_buf,              \
                        int name_size) {                                                                         \
    return vui_pad_binds_known_at(&spec, path, index, guid_buf, guid_size, name_buf, name_size);                 \
  }                                                                                                              \
  void prefix##_name(const char* path, const char* guid, char* buf, int size) {                                  \
    vui_pad_binds_name(&spec, path, guid, buf, size);                                                            \
  }                                                                                                              \
  int prefix##_name_is_custom(const char* path, const char* guid) {                                              \
    return vui_pad_binds_name_is_custom(&spec, path, guid);                                                      \
  }                                                                                                              \
  int prefix##_deadzone(const char* path, const char* guid) { return vui_pad_binds_deadzone(&spec, path, guid); }

// Function names are pasted together from the prefix, so a text search for vui_psx_pad_binds_set
// finds no definition here. The third argument names the label function: the N64 family gets
// vui_n64_pad_binds_source instead of a name ending in label.
PAD_PROFILE_WRAPPERS(vui_psx_pad_binds, kPsxPadBindsSpec, label)
PAD_PROFILE_WRAPPERS(vui_snes_pad_binds, kSnesPadBindsSpec, label)
PAD_PROFILE_WRAPPERS(vui_n64_pad_binds, kN64PadBindsSpec, source)

const char* vui_snes_pad_binds_legacy_token(const char* token) {
  // At most 23 characters plus the terminator fit the buffer below; longer tokens couldn't match
  // anyway, as every old name in the table is shorter.
  if (!token || !*token || strlen(token) > 23) return nullptr;
  char low[24];
  size_t n = 0;
  // The cast matters because tolower is undefined for negative values, which a plain char can
  // hold. n ends as the length and places the terminator.
  for (; token[n]; ++n) low[n] = (char)tolower((unsigned char)token[n]);
  low[n] = 0;
  // Several old names may share one result: "LB" and "L1" both become "leftshoulder" after
  // lower-casing.
  static const struct {
    const char* old_token;
    const char* token;
  } kPairs[] = {
      {"dpadup", "dpup"},        {"dpaddown", "dpdown"},     {"dpadleft", "dpleft"}, {"dpadright", "dpright"},
      {"a", "a"},                {"b", "b"},                 {"x", "x"},             {"y", "y"},
      {"back", "back"},          {"start", "start"},         {"guide", "guide"},     {"l1", "leftshoulder"},
      {"lb", "leftshoulder"},    {"r1", "rightshoulder"},    {"rb", "rightshoulder"}, {"l2", "lefttrigger"},
      {"r2", "righttrigger"},    {"l3", "leftstick"},        {"r3", "rightstick"},
  };
  // The result points to a string literal, so the caller must not free it and may keep it.
  for (const auto& p : kPairs)
    if (strcmp(low, p.old_token) == 0) return p.token;
  // Null only says that the token isn't an old name; a current one such as "dpup" isn't in the
  // table and ends here too.
  return nullptr;
}

int vui_snes_pad_binds_index_from_ui(int page_row) {
  // Indexed by page row, giving the row in kSnesKeys. The page shows a, b, x, y, l, r after the
  // directions and ends with start and select, so page row 4 gives 6 ("a") and page row 10 gives 5
  // ("start").
  static const int kRows[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
  // The engine tolerates the -1: setting such a row does nothing and its label reads "(unbound)".
  return page_row >= 0 && page_row < 12 ? kRows[page_row] : -1;
}

// Puts the pad file beside base_path: "/data/input.cfg" gives "/data/input.ini". A null base_path,
// or one without a slash, gives plain "input.ini".
void vui_n64_pad_binds_path(const char* base_path, char* buf, int size) {
  vui_pad_binds_sibling_path(base_path, "input.ini", buf, size);
}

// The settings overlay's model: sections, adjusting the selected item,
// text items, navigation by the seven actions, and the standard builder.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime_ui_fixture.h"

using runtime_ui_test::Host;
using runtime_ui_test::item;
using runtime_ui_test::Ui;

namespace {

// Exercises the settings overlay through its C functions, then reads the overlay's own fields and
// what a Host recorded to see the effect. Host supplies the configuration and holds the stored
// values, the texts, and the lists that make a key disabled or make its store fail. A test fills
// those, creates the overlay, selects an item by section or index, and sends it an adjustment or
// an action. The Host and the item array are declared before the Ui because the overlay hands out
// pointers into that array and reports a close to the host while it is being destroyed.
TEST(RuntimeUi, SectionsInOrderOfFirstUse) {
  const ValethRuntimeUiItem items[] = {item("a", "Display", VALETH_RUNTIME_UI_TOGGLE),
                                       item("b", nullptr, VALETH_RUNTIME_UI_TOGGLE),
                                       item("c", "Display", VALETH_RUNTIME_UI_TOGGLE),
                                       item("d", "", VALETH_RUNTIME_UI_TOGGLE)};
  Host host;
  ValethRuntimeUiConfig config = host.config(items, 4);
  Ui ui(valeth_runtime_ui_create(&config));
  ASSERT_TRUE(ui);
  ASSERT_EQ(ui->section_count, 2u);
  EXPECT_STREQ(ui->section_names[0], "Display");
  EXPECT_STREQ(ui->section_names[1], "Settings");
  EXPECT_EQ(valeth_runtime_ui_section_item_count(ui.get(), 0), 2u);
  // Compares addresses, not keys: the overlay returns the caller's own array element. Index 1 of
  // "Display" is items[2] because "b" lies between the two and belongs to the other section.
  EXPECT_EQ(valeth_runtime_ui_section_item(ui.get(), 0, 1), &items[2]);
  EXPECT_EQ(valeth_runtime_ui_section_item(ui.get(), 1, 0), &items[1]);  // the null section
  EXPECT_EQ(valeth_runtime_ui_section_item(ui.get(), 1, 1), &items[3]);  // and the empty one
  EXPECT_EQ(valeth_runtime_ui_section_item(ui.get(), 1, 2), nullptr);
  EXPECT_EQ(valeth_runtime_ui_section_item_count(ui.get(), 2), 0u);
  EXPECT_EQ(valeth_runtime_ui_section_item(ui.get(), 2, 0), nullptr);

  // Refused configurations.
  EXPECT_EQ(valeth_runtime_ui_create(nullptr), nullptr);
  // A count without an array is refused, and so is an array with a count of zero just below.
  ValethRuntimeUiConfig none = host.config(nullptr, 4);
  EXPECT_EQ(valeth_runtime_ui_create(&none), nullptr);
  ValethRuntimeUiConfig empty = host.config(items, 0);
  EXPECT_EQ(valeth_runtime_ui_create(&empty), nullptr);
}

TEST(RuntimeUi, AdjustingTheSelectedItem) {
  static const char* const names[] = {"zero", "two"};
  static const int32_t values[] = {0, 2};
  // The listed values 0 and 2 leave a gap, so a stored 1 lies inside the range 0 to 2 yet matches
  // no entry. The off-the-list cases depend on that gap.
  ValethRuntimeUiItem choice = item("choice", "S", VALETH_RUNTIME_UI_CHOICE, 0, 2);
  choice.choice_names = names;
  choice.choice_values = values;
  choice.choice_count = 2;
  // The choice is copied in here, so its names, values and count have to be set before this line.
  // All items share section "S", which makes an index within the section equal to the array index.
  const ValethRuntimeUiItem items[] = {
      item("toggle", "S", VALETH_RUNTIME_UI_TOGGLE),
      item("volume", "S", VALETH_RUNTIME_UI_RANGE, 0, 100, 5),
      item("nostep", "S", VALETH_RUNTIME_UI_RANGE, -3, 3, 0),
      choice,
      item("plain", "S", VALETH_RUNTIME_UI_CHOICE, 3, 5),
      item("action", "S", VALETH_RUNTIME_UI_ACTION),
  };
  // One adjustment starting from a known stored value. The two trailing lists may be left out of a
  // row, which leaves them empty: nothing is disabled and no store is refused.
  struct Case {
    const char* name;
    const char* key;
    int32_t from;
    // Direction is -1 or 1. activate marks an accept press and repeat a held key; a toggle ignores
    // the repeat while a range steps on it.
    int direction, activate, repeat;
    int32_t to;  // the stored value after the adjustment
    // An empty notice stands for "nothing was stored", and the checks below derive the frame count
    // and the number of change reports from it.
    const char* notice;
    std::vector<std::string> disabled, refused;
  } cases[] = {
      {"toggle flips", "toggle", 0, -1, 0, 0, 1, "Saved"},
      {"toggle flips on accept", "toggle", 1, 1, 1, 0, 0, "Saved"},
      {"toggle repeat", "toggle", 0, 1, 0, 1, 0, ""},
      {"range up to the top", "volume", 98, 1, 0, 0, 100, "Saved"},
      {"range down", "volume", 98, -1, 0, 0, 93, "Saved"},
      {"range at the top", "volume", 100, 1, 0, 0, 100, ""},
      {"range repeats", "volume", 50, 1, 0, 1, 55, "Saved"},
      {"range down to the bottom", "volume", 3, -1, 0, 0, 0, "Saved"},
      {"a step below 1 counts as 1", "nostep", -3, 1, 0, 0, -2, "Saved"},
      {"choice off the list, right", "choice", 1, 1, 0, 0, 2, "Saved"},
      {"choice off the list, left", "choice", 1, -1, 0, 0, 2, "Saved"},
      {"choice wraps", "choice", 2, 1, 0, 0, 0, "Saved"},
      {"plain choice wraps up", "plain", 5, 1, 0, 0, 3, "Saved"},
      {"plain choice wraps down", "plain", 3, -1, 0, 0, 5, "Saved"},
      {"plain choice below its range", "plain", 0, 1, 0, 0, 4, "Saved"},
      {"disabled", "volume", 50, 1, 0, 0, 50, "", {"volume"}},
      {"store fails", "volume", 50, 1, 0, 0, 50, "", {}, {"volume"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    host.disabled = c.disabled;
    ValethRuntimeUiConfig config = host.config(items, 6);
    Ui ui(valeth_runtime_ui_create(&config));
    // Seeded after the overlay exists, which works because the value is read when the adjustment
    // happens.
    host.values[c.key] = c.from;
    // There is no bound here: past the last item the lookup returns null and the key access would
    // crash, so every case must name a key that is in items.
    while (std::string(valeth_runtime_ui_section_item(ui.get(), 0, ui->current_item)->key) != c.key)
      ++ui->current_item;
    host.refused = c.refused;
    // Ranges clamp and choices wrap. Volume 98 plus 5 is 103 and is stored as 100, and 3 minus 5
    // ends at 0. At 100 a further step up changes nothing, so neither a store nor a notice
    // follows. A stored 1 that is not on the choice list acts like the first entry: with two
    // entries, right and left both reach the second, whose value is 2.
    valeth_runtime_ui_adjust_current(ui.get(), c.direction, c.activate, c.repeat);
    EXPECT_EQ(host.values[c.key], c.to);
    EXPECT_STREQ(ui->notice, c.notice);
    EXPECT_EQ(ui->notice_frames, *c.notice ? VALETH_RUNTIME_UI_NOTICE_FRAMES : 0u);
    // The host hears of a change exactly once per successful store, and not at all when the store
    // is refused.
    EXPECT_EQ(host.changed, *c.notice ? 1 : 0);
  }

  // An action runs on accept only, not on a repeat, and says "Done".
  Host host;
  ValethRuntimeUiConfig config = host.config(items, 6);
  Ui ui(valeth_runtime_ui_create(&config));
  // Index 5 is the action, the last of the six items.
  ui->current_item = 5;
  // Two presses that must not run it: a direction without accept, then an accept that is a repeat.
  valeth_runtime_ui_adjust_current(ui.get(), 1, 0, 0);
  valeth_runtime_ui_adjust_current(ui.get(), 1, 1, 1);
  EXPECT_TRUE(host.activated.empty());
  valeth_runtime_ui_adjust_current(ui.get(), 1, 1, 0);
  EXPECT_EQ(host.activated, std::vector<std::string>{"action"});
  EXPECT_STREQ(ui->notice, "Done");
  // Running an action stores no value, so it counts as no change although it shows a notice.
  EXPECT_EQ(host.changed, 0);
  // A value that cannot be read changes nothing.
  ui->current_item = 1;
  // Clears what "Done" left behind, so the zero below proves that the failed read raised no notice
  // of its own.
  ui->notice_frames = 0;
  valeth_runtime_ui_adjust_current(ui.get(), 1, 0, 0);
  // Uses count because indexing the map would create the very entry that has to be absent.
  EXPECT_EQ(host.values.count("volume"), 0u);
  EXPECT_EQ(ui->notice_frames, 0u);
  // Without callbacks nothing is read or stored.
  config.get_value = nullptr;
  Ui bare(valeth_runtime_ui_create(&config));
  // Gives the toggle a readable value, so that the missing get_value is the one thing that stops
  // the flip.
  host.values["toggle"] = 0;
  valeth_runtime_ui_adjust_current(bare.get(), 1, 1, 0);
  EXPECT_EQ(host.values["toggle"], 0);
  int32_t v = 7;
  // The read reports failure by its return value; the null destination on the next line is refused
  // in the same way.
  EXPECT_FALSE(valeth_runtime_ui_current_value(bare.get(), &items[0], &v));
  EXPECT_FALSE(valeth_runtime_ui_current_value(ui.get(), &items[0], nullptr));
}

TEST(RuntimeUi, TextItems) {
  const ValethRuntimeUiItem items[] = {item("name", "S", VALETH_RUNTIME_UI_TEXT),
                                       item("other", "S", VALETH_RUNTIME_UI_TEXT)};
  Host host;
  // Only "name" gets a text; "other" has none, and that is what makes its read fail further down.
  host.texts["name"] = "Ada";
  ValethRuntimeUiConfig config = host.config(items, 2);
  Ui ui(valeth_runtime_ui_create(&config));
  valeth_runtime_ui_open(ui.get());
  valeth_runtime_ui_enter_section(ui.get(), 0);
  valeth_runtime_ui_adjust_current(ui.get(), 1, 1, 1);  // a repeat starts nothing
  EXPECT_FALSE(valeth_runtime_ui_wants_text_input(ui.get()));
  valeth_runtime_ui_adjust_current(ui.get(), 1, 1, 0);
  EXPECT_TRUE(valeth_runtime_ui_wants_text_input(ui.get()));
  EXPECT_STREQ(ui->text_buffer, "Ada");
  // A failing read leaves the buffer empty.
  ui->current_item = 1;
  // Starts an entry on the second item while the first is still being edited. The buffer must not
  // keep "Ada" from the earlier entry.
  valeth_runtime_ui_adjust_current(ui.get(), 1, 1, 0);
  EXPECT_STREQ(ui->text_buffer, "");
  // Four bytes hold "Ada" and its terminator exactly, so nothing is cut off.
  char small[4] = "xyz";
  valeth_runtime_ui_current_text(ui.get(), &items[0], small, sizeof small);
  EXPECT_STREQ(small, "Ada");
  // The failed read has to overwrite the "Ada" still in the array, not leave it there.
  valeth_runtime_ui_current_text(ui.get(), &items[1], small, sizeof small);
  EXPECT_STREQ(small, "");

  // The selected item is still "other"; the commit goes to the item passed in, not to the selected
  // one.
  EXPECT_TRUE(valeth_runtime_ui_commit_text(ui.get(), &items[0], "Grace"));
  EXPECT_EQ(host.texts["name"], "Grace");
  EXPECT_STREQ(ui->notice, "Saved");
  EXPECT_EQ(host.changed, 1);
  EXPECT_TRUE(valeth_runtime_ui_wants_text_input(ui.get()));  // the renderer ends the entry
  host.failing = {"name"};
  // Resets the count left by "Saved", so a notice raised by the failing store would show.
  ui->notice_frames = 0;
  EXPECT_FALSE(valeth_runtime_ui_commit_text(ui.get(), &items[0], "Linus"));
  EXPECT_EQ(ui->notice_frames, 0u);
  EXPECT_FALSE(valeth_runtime_ui_commit_text(ui.get(), nullptr, "x"));
  EXPECT_FALSE(valeth_runtime_ui_commit_text(ui.get(), &items[0], nullptr));
  EXPECT_FALSE(valeth_runtime_ui_commit_text(nullptr, &items[0], "x"));
  // Closing ends a text entry that the commits left running.
  valeth_runtime_ui_close(ui.get());
  EXPECT_EQ(ui->text_entry, 0u);
}

TEST(RuntimeUi, Navigation) {
  const ValethRuntimeUiItem items[] = {item("a1", "A", VALETH_RUNTIME_UI_TOGGLE),
                                       item("a2", "A", VALETH_RUNTIME_UI_RANGE, 0, 10),
                                       item("b1", "B", VALETH_RUNTIME_UI_TOGGLE),
                                       item("c1", "C", VALETH_RUNTIME_UI_TOGGLE)};
  Host host;
  // The items in sections B and C get no value, since only section A is entered.
  host.values = {{"a1", 0}, {"a2", 5}};
  ValethRuntimeUiConfig config = host.config(items, 4);
  Ui ui(valeth_runtime_ui_create(&config));
  ValethRuntimeUi* u = ui.get();
  auto press = [&](int action, int repeat = 0) { return valeth_runtime_ui_handle_input(u, action, 1, repeat); };
  // The order gives the codes 0 to 6 that are passed to the input function, so these names cannot
  // be rearranged. 42 below is a code outside them.
  enum { TOGGLE, BACK, UP, DOWN, LEFT, RIGHT, ACCEPT };

  // Closed: only a first press of the toggle opens, and is consumed.
  u->current_section = 2;
  EXPECT_FALSE(press(TOGGLE, 1));
  EXPECT_FALSE(valeth_runtime_ui_handle_input(u, TOGGLE, 0, 0));
  EXPECT_FALSE(press(DOWN));
  EXPECT_FALSE(valeth_runtime_ui_is_open(u));
  EXPECT_TRUE(press(TOGGLE));
  EXPECT_TRUE(valeth_runtime_ui_is_open(u));
  EXPECT_EQ(u->current_section, 2u);  // kept
  EXPECT_EQ(host.open_changes, std::vector<int>{1});

  // Open: everything is consumed, releases do nothing.
  EXPECT_TRUE(valeth_runtime_ui_handle_input(u, DOWN, 0, 0));
  EXPECT_EQ(u->current_section, 2u);
  EXPECT_TRUE(press(DOWN));  // the last section wraps to the first
  EXPECT_EQ(u->current_section, 0u);
  EXPECT_TRUE(press(UP, 1));  // repeats move; the first wraps to the last
  EXPECT_EQ(u->current_section, 2u);
  EXPECT_TRUE(press(LEFT));  // nothing at the section list
  EXPECT_TRUE(press(42));
  // From section 2 this wraps to 0, so the accepts below act on section A.
  EXPECT_TRUE(press(DOWN));
  EXPECT_TRUE(press(ACCEPT, 1));  // a repeat enters nothing
  EXPECT_EQ(u->in_section, 0u);
  EXPECT_TRUE(press(ACCEPT));
  EXPECT_EQ(u->in_section, 1u);
  EXPECT_EQ(u->current_item, 0u);

  // Inside section A: accept toggles, right steps the range, up wraps.
  EXPECT_TRUE(press(ACCEPT));
  EXPECT_EQ(host.values["a1"], 1);
  // Section A has two items, so going up from item 0 lands on item 1, the range.
  EXPECT_TRUE(press(UP));
  EXPECT_EQ(u->current_item, 1u);
  EXPECT_TRUE(press(RIGHT, 1));
  EXPECT_EQ(host.values["a2"], 6);
  EXPECT_TRUE(press(LEFT));
  EXPECT_EQ(host.values["a2"], 5);
  EXPECT_TRUE(press(DOWN));
  EXPECT_EQ(u->current_item, 0u);
  EXPECT_TRUE(press(BACK, 1));  // a repeat goes nowhere
  EXPECT_EQ(u->in_section, 1u);
  EXPECT_TRUE(press(BACK));
  EXPECT_EQ(u->in_section, 0u);
  // The same action does two things: inside a section it returns to the list, and at the list it
  // closes the overlay.
  EXPECT_TRUE(press(BACK));
  EXPECT_FALSE(valeth_runtime_ui_is_open(u));
  EXPECT_EQ(host.open_changes, (std::vector<int>{1, 0}));

  // The toggle closes; closing twice reports once; destroy reports a close.
  valeth_runtime_ui_open(u);
  // A second open on an open overlay reports nothing, which is why the final list gains a single 1
  // for the pair.
  valeth_runtime_ui_open(u);
  EXPECT_TRUE(press(TOGGLE, 1));
  EXPECT_TRUE(valeth_runtime_ui_is_open(u));
  EXPECT_TRUE(press(TOGGLE));
  valeth_runtime_ui_close(u);
  valeth_runtime_ui_open(u);
  // Destroys the overlay while it is open, which adds the last 0. The raw pointer u dangles from
  // here on, so the calls that follow take null instead.
  ui.reset();
  EXPECT_EQ(host.open_changes, (std::vector<int>{1, 0, 1, 0, 1, 0}));

  // Null overlays are tolerated.
  EXPECT_FALSE(valeth_runtime_ui_handle_input(nullptr, TOGGLE, 1, 0));
  EXPECT_FALSE(valeth_runtime_ui_is_open(nullptr));
  valeth_runtime_ui_open(nullptr);
  valeth_runtime_ui_close(nullptr);
  valeth_runtime_ui_enter_section(nullptr, 0);
  valeth_runtime_ui_leave_section(nullptr);
  valeth_runtime_ui_destroy(nullptr);
}

TEST(RuntimeUi, StandardOverlay) {
  // One choice of standard items with what it must build: the keys and sections in order, and the
  // view mode's names, which stay empty when that item is absent.
  struct Case {
    const char* name;
    // One bit per standard item, in the order of the full key list below: 0x0004 is bit 2, the
    // view mode, and 0x0800 is bit 11, the audio volume.
    uint64_t mask;
    // "Native" is there whatever the options; 2 adds the fixed mode and 4 the adaptive one, so 6
    // adds both.
    uint32_t options;
    uint64_t extras;
    std::vector<std::string> keys, sections;
    std::vector<std::string> view_modes;
  } cases[] = {
      {"the view mode alone", 0x0004, 0, 0, {"display.view_mode"}, {"Display"}, {"Native"}},
      {"with both view options", 0x0004, 6, 0, {"display.view_mode"}, {"Display"}, {"Native", "16:9 fixed", "Adaptive"}},
      {"the adaptive one only", 0x0004, 4, 0, {"display.view_mode"}, {"Display"}, {"Native", "Adaptive"}},
      {"every item and two extras", 0xFFFF, 2, 2,
       {"display.fullscreen", "display.window_scale", "display.view_mode", "display.widescreen_hud",
        "graphics.integer_scale", "graphics.linear_filter", "graphics.texture_filter", "graphics.resolution_scale",
        "graphics.color_correction", "graphics.lcd_ghosting", "audio.enabled", "audio.volume", "system.resume",
        "system.save_state", "system.load_state", "system.reset", "extra.one", "extra.two"},
       {"Display", "Graphics", "Audio", "System", "Settings"},
       {"Native", "16:9 fixed"}},
      {"bits above the table build nothing", 0x10000 | 0x0800, 0, 0, {"audio.volume"}, {"Audio"}, {}},
  };
  // A null and an empty section name, so both extras must end up together in "Settings", behind
  // the standard sections.
  const ValethRuntimeUiItem extras[] = {item("extra.one", nullptr, VALETH_RUNTIME_UI_TOGGLE),
                                        item("extra.two", "", VALETH_RUNTIME_UI_ACTION)};
  Host host;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ValethRuntimeUiStandardConfig config{};
    // The base brings the callbacks but no items. The plain create function refuses such a
    // configuration, while the standard one fills in its own list.
    config.base = host.config(nullptr, 0);
    config.standard_items = c.mask;
    config.view_mode_options = c.options;
    config.extra_items = extras;
    // The extras pointer is set in every case, so a count of 0 alone has to keep them out.
    config.extra_count = c.extras;
    config.max_resolution_scale = 4;
    Ui ui(valeth_runtime_ui_create_standard(&config));
    ASSERT_TRUE(ui);
    std::vector<std::string> keys, sections, modes;
    for (uint64_t i = 0; i < ui->config.item_count; ++i) keys.push_back(ui->config.items[i].key);
    for (uint64_t s = 0; s < ui->section_count; ++s) sections.push_back(ui->section_names[s]);
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(sections, c.sections);
    for (uint64_t i = 0; i < ui->config.item_count; ++i) {
      const ValethRuntimeUiItem& it = ui->config.items[i];
      const std::string key = it.key;
      if (key == "display.view_mode") {
        for (uint64_t k = 0; k < it.choice_count; ++k) modes.push_back(it.choice_names[k]);
        EXPECT_EQ(it.kind, uint32_t(VALETH_RUNTIME_UI_CHOICE));
      }
      // The maximum window scale is left at zero by the empty initializer, and that selects the
      // default.
      if (key == "display.window_scale") EXPECT_EQ(it.range_max, 8);  // not positive: 8
      if (key == "graphics.resolution_scale") EXPECT_EQ(it.range_max, 4);
      if (key == "audio.volume") {
        EXPECT_EQ(it.range_max, 100);
        EXPECT_EQ(it.range_step, 5);
        EXPECT_STREQ(it.help_text, "Set the in-game mixer volume.");
      }
      if (key == "display.fullscreen") EXPECT_STREQ(it.choice_names[2], "Exclusive");
    }
    EXPECT_EQ(modes, c.view_modes);
  }
  // The view mode's values follow their names, and the labels can be named.
  ValethRuntimeUiStandardConfig config{};
  config.base = host.config(nullptr, 0);
  config.standard_items = 0x0004;
  // With the fixed mode left out, the adaptive mode moves up to index 1 but keeps the value 2. An
  // index stored in place of the value would show up here.
  config.view_mode_options = 4;
  config.adaptive_label = "Live";
  Ui ui(valeth_runtime_ui_create_standard(&config));
  const ValethRuntimeUiItem& mode = ui->config.items[0];
  EXPECT_STREQ(mode.choice_names[1], "Live");
  EXPECT_EQ(mode.choice_values[1], 2);
  // One step right from value 0 goes to the next entry, so 2 is stored and not 1.
  host.values["display.view_mode"] = 0;
  valeth_runtime_ui_enter_section(ui.get(), 0);
  valeth_runtime_ui_adjust_current(ui.get(), 1, 0, 0);
  EXPECT_EQ(host.values["display.view_mode"], 2);

  // Nothing to build.
  config.standard_items = 0;
  EXPECT_EQ(valeth_runtime_ui_create_standard(&config), nullptr);
  config.standard_items = 0x10000;
  EXPECT_EQ(valeth_runtime_ui_create_standard(&config), nullptr);
  EXPECT_EQ(valeth_runtime_ui_create_standard(nullptr), nullptr);
}

}  // namespace

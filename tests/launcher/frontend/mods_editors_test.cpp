// The option editors, the feature-details actions, the author line and the
// texture-pack command over a scripted provider: the integer field's clamp
// and grid, the value texts, the boolean, choice and integer controls with
// their writes, the links that may open, and the folder pick.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness_clicks.h"
#include "launcher/pages/mods/mod_actions.h"
#include "launcher/pages/mods/option_editors.h"
#include "launcher/views/themed/themed_widgets.h"
#include "pages_fixture.h"
#include "scripted_mod_provider.h"

namespace {

using launcher_test::EnvGuard;
using launcher_test::FakePicker;
using launcher_test::option;
using launcher_test::open_popup;
using launcher_test::page_text;
using launcher_test::ScriptedModProvider;
using Lines = std::vector<std::string>;

// Takes the label separately from the value, because an empty label is a case of its own: the
// value is then shown instead.
ValethLauncherCModChoice choice(const char* value, const char* label) {
  ValethLauncherCModChoice c{};
  snprintf(c.value, sizeof c.value, "%s", value);
  snprintf(c.label, sizeof c.label, "%s", label);
  return c;
}

// The fixture draws the editors directly inside a page callback, without the rows of the details
// pop-up. Its feature carries just the two ids that a write needs, "pkg" and "feat".
class ModEditors : public launcher_test::PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    open(900, 700);
    h.model().mod_provider = &p.table;
    snprintf(feature.package_id, sizeof feature.package_id, "pkg");
    snprintf(feature.id, sizeof feature.id, "feat");
  }
  LauncherModel& m() { return h.model(); }
  ScriptedModProvider p;
  ValethLauncherCModFeature feature{};
};

// With minimum 10 and step 7 the grid runs 10, 17, 24 and so on up to 94, as 101 would pass the
// maximum of 100. So 55 goes down to 52, 200 is clamped to 100 and then goes down to 94, and 3 is
// raised to 10.
TEST_F(ModEditors, IntegerFieldClampsAndSnapsOnCommit) {
  ValethLauncherCModOption o = option("level", 2, "17");
  o.minimum = 10;
  o.maximum = 100;
  o.step = 7;
  // Holds the committed text, which the page reads only when the call returns true.
  char out[128] = "";
  Lines commits;
  bool focus = false;
  auto page = [&] {
    // ImGui gives the focus to the widget that follows this call, so it must come before the
    // input. The flag is cleared after one frame; otherwise the field would take the focus back
    // after Return.
    if (focus) ImGui::SetKeyboardFocusHere(0);
    focus = false;
    if (launcher_ui_integer_option_input(&o, out)) commits.push_back(out);
  };
  h.frames(2, page);
  const struct {
    const char* typed;
    const char* committed;
  } cases[] = {{"55", "52"}, {"200", "94"}, {"3", "10"}};
  for (const auto& c : cases) {
    commits.clear();
    focus = true;
    // Two frames are needed before typing: the first asks for the focus and the next has the field
    // active.
    h.frames(2, page);
    h.text(c.typed);
    h.frame(page);
    // Committing on every keystroke would snap a half-typed number, for instance turn the first 5
    // of 55 into 10.
    EXPECT_TRUE(commits.empty()) << c.typed << ": nothing while the field is being edited";
    h.key_press(SDL_SCANCODE_RETURN);
    h.frames(2, page);
    EXPECT_EQ(commits, Lines{c.committed}) << c.typed;
  }

  // The buttons commit at once while the field is not active.
  snprintf(o.value, sizeof o.value, "17");
  h.frames(2, page);
  commits.clear();
  h.click_item("+", page);
  // One press of the button moves one whole step, 17 + 7 = 24, and needs no Return.
  EXPECT_EQ(commits, Lines{"24"});
  snprintf(o.value, sizeof o.value, "24");  // as the provider stores it
  h.click_item("-", page);
  // The list is not cleared between the two presses, so both commits are expected, in order.
  EXPECT_EQ(commits, (Lines{"24", "17"}));

  // An unreadable value shows min; a range around 0 tells min from a 0 read
  // out of nothing.
  o.minimum = -5;
  for (const char* unreadable : {"abc", ""}) {
    snprintf(o.value, sizeof o.value, "%s", unreadable);
    const std::string shown = page_text(h, page);
    EXPECT_NE(shown.find("-5"), std::string::npos) << "\"" << unreadable << "\" shows min: " << shown;
    // An empty search text is found in any string, so this check would fail for the empty value
    // and is left out there.
    if (*unreadable) {
      EXPECT_EQ(shown.find(unreadable), std::string::npos) << shown;
    }
  }
}

// A boolean is on for the exact text "true" and off for anything else. A choice shows the label of
// the first choice with its value: the first "wide" has no label, so the value itself appears and
// not the later "Also wide". Other types show their value as it is.
TEST_F(ModEditors, ValueTexts) {
  p.choices = {choice("narrow", "Narrow"), choice("wide", ""), choice("wide", "Also wide")};
  const struct {
    uint32_t type;
    const char* value;
    const char* text;
  } cases[] = {
      {0, "true", "On"},      {0, "True", "Off"},   {0, "1", "Off"},     {0, "", "Off"},
      {1, "narrow", "Narrow"}, {1, "wide", "wide"}, {1, "tall", "tall"}, {2, "42", "42"},
      {3, "hello", "hello"},  {5, "7", "7"},
  };
  for (const auto& c : cases) {
    ValethLauncherCModOption o = option("o", c.type, c.value);
    o.choice_count = 3;
    EXPECT_EQ(launcher_ui_option_value_text(&p.table, &feature, &o), c.text) << c.type << " " << c.value;
  }
  ValethLauncherCModOption o = option("o", 1, "narrow");
  o.choice_count = 3;
  // Index 0 is the choice "narrow", so the lookup cannot reach its label and falls back to the
  // value. A provider table without the lookup function gives the same result.
  p.missing_choices = {0};
  EXPECT_EQ(launcher_ui_option_value_text(&p.table, &feature, &o), "narrow") << "a choice that cannot be fetched";
  p.table.feature_option_choice_at = nullptr;
  EXPECT_EQ(launcher_ui_option_value_text(&p.table, &feature, &o), "narrow");
}

TEST_F(ModEditors, BooleanWritesAndFailures) {
  ValethLauncherCModOption o = option("fast", 0, "True");
  // The page refers to the option itself, so a new value written into it between frames is what
  // the next frame draws.
  auto page = [&] { launcher_ui_mod_option_editor(&m(), &feature, &o); };
  h.frames(2, page);
  h.click_item("Option fast", page);
  EXPECT_EQ(p.take_calls(), Lines{"option pkg feat fast true"}) << "\"True\" reads as off; ticking writes true";
  EXPECT_STREQ(m().mod_status_text, "") << "a success writes no status";

  // The test stores the new value in the option, in the provider's place, so that the next click
  // asks for false.
  snprintf(o.value, sizeof o.value, "true");
  p.failing.insert("option");
  const struct {
    const char* fail_text;
    const char* status;
  } failures[] = {{"value out of range", "value out of range"}, {"", "The mod operation failed."}};
  // The option still holds "true" after a failed write, so both rounds request the same change.
  // The provider's own message is shown when there is one, and a general sentence when it is
  // empty.
  for (const auto& f : failures) {
    p.fail_text = f.fail_text;
    h.click_item("Option fast", page);
    EXPECT_EQ(p.take_calls(), Lines{"option pkg feat fast false"});
    EXPECT_STREQ(m().mod_status_text, f.status);
  }
}

// Disabling an option must block the click but not the hover, since the description is shown in
// the tooltip.
TEST_F(ModEditors, DisabledOptionShowsItsTooltipAndNeverWrites) {
  ValethLauncherCModOption o = option("fast", 0, "false");
  snprintf(o.description, sizeof o.description, "Goes faster");
  o.disabled = 1;
  auto page = [&] { launcher_ui_mod_option_editor(&m(), &feature, &o); };
  h.frames(2, page);
  h.click_item("Option fast", page);
  EXPECT_TRUE(p.take_calls().empty());
  // The pointer still rests on the option after the click, so these frames count as hovering.
  h.frames(30, page);  // the tooltip's delay
  const std::string text = page_text(h, page);
  EXPECT_NE(text.find("Goes faster"), std::string::npos) << text;
}

// Two choices share the value "wide", which is what separates the rules: the preview shows the
// first match, while the open list marks each entry whose value is equal.
TEST_F(ModEditors, ChoiceCombo) {
  p.choices = {choice("narrow", "Narrow"), choice("wide", "Wide"), choice("wide", "Also wide"), choice("v", "")};
  ValethLauncherCModOption o = option("mode", 1, "tall");
  o.choice_count = 4;
  ImVec2 combo_centre;
  auto page = [&] {
    launcher_ui_mod_option_editor(&m(), &feature, &o);
    // The centre is recorded only while no popup is open, so that it is the closed combo's and can
    // be clicked again later.
    if (!ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId))
      combo_centre = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) * 0.5f,
                            (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) * 0.5f);
  };
  // GetColorU32 returns the packed colour as the draw list stores it, so it can be compared
  // directly with a vertex's colour.
  const ImU32 header = [&] {
    ImU32 c = 0;
    h.frame([&] { c = ImGui::GetColorU32(ImGuiCol_Header); });
    return c;
  }();
  // A selectable is marked when a fill in the header colour covers its
  // centre: each fill is a run of consecutive vertices of the combo's list.
  const auto marked = [&](const char* label) {
    const ImVec2 c = h.item_centre(label);
    const ImGuiWindow* w = ImGui::FindWindowByName(open_popup().c_str());
    if (!w) return false;
    const ImVector<ImDrawVert>& v = w->DrawList->VtxBuffer;
    // Each pass uses up at least one vertex, either here or in the inner loop, so the scan ends.
    // The text drawn between two filled entries has another colour and ends the run, which keeps
    // two marked neighbours from merging into one box.
    for (int i = 0; i < v.Size;) {
      if (v[i].col != header) {
        ++i;
        continue;
      }
      ImVec2 lo = v[i].pos, hi = v[i].pos;
      for (; i < v.Size && v[i].col == header; ++i) {
        lo = ImVec2(std::min(lo.x, v[i].pos.x), std::min(lo.y, v[i].pos.y));
        hi = ImVec2(std::max(hi.x, v[i].pos.x), std::max(hi.y, v[i].pos.y));
      }
      if (c.x > lo.x && c.x < hi.x && c.y > lo.y && c.y < hi.y) return true;
    }
    return false;
  };
  // "tall" is the value of no choice, so it is shown as it stands and nothing is marked. "v"
  // matches the choice without a label, so its preview is the value.
  const struct {
    const char* value;
    const char* preview;
    bool narrow, wide, also_wide;
  } cases[] = {
      {"tall", "tall", false, false, false},
      {"wide", "Wide", false, true, true},
      {"v", "v", false, false, false},
  };
  for (const auto& c : cases) {
    snprintf(o.value, sizeof o.value, "%s", c.value);
    h.frames(2, page);
    const std::string text = page_text(h, page);
    EXPECT_NE(text.find(c.preview), std::string::npos) << c.value << ": " << text;
    h.click_in_page(combo_centre, page);
    ASSERT_NE(open_popup(), "") << c.value;
    // Moves the pointer off the list, because ImGui paints a hovered entry in a different colour
    // and the search for the header colour would miss it.
    h.mouse_move(1, 1);
    h.frames(2, page);
    EXPECT_EQ(marked("Narrow"), c.narrow) << c.value;
    EXPECT_EQ(marked("Wide"), c.wide) << c.value;
    EXPECT_EQ(marked("Also wide"), c.also_wide) << c.value;
    // Closes the list without choosing, so the next case starts from a closed combo and no write
    // is recorded.
    h.key_press(SDL_SCANCODE_ESCAPE);
    h.frames(2, page);
  }
  EXPECT_TRUE(p.take_calls().empty());
  h.click_in_page(combo_centre, page);
  h.click_item("Also wide", page);
  // The write carries the choice's value, "wide", and not the label that was clicked.
  EXPECT_EQ(p.take_calls(), Lines{"option pkg feat mode wide"});
}

// Type 5 has no editor of its own and gets the integer controls, with the same grid: 3 + 3 = 6.
TEST_F(ModEditors, OtherTypesEditAsIntegers) {
  ValethLauncherCModOption o = option("n", 5, "3");
  o.minimum = 0;
  o.maximum = 9;
  o.step = 3;
  auto page = [&] { launcher_ui_mod_option_editor(&m(), &feature, &o); };
  h.frames(2, page);
  h.click_item("+", page);
  EXPECT_EQ(p.take_calls(), Lines{"option pkg feat n 6"});
}

// Each action runs twice, first succeeding and then failing. The toggles are given the current
// state and write its opposite. The integer action takes value, step, minimum, maximum and number
// of steps: 10 + 3 * 7 = 31, while 10 + 20 * 7 = 150 is clamped to 100 and goes down to 94.
TEST_F(ModEditors, FeatureDetailsActions) {
  g_nav_mode = 0;
  const struct {
    const char* what;
    std::function<void(LauncherModel*)> act;
    const char* call;
    const char* failure_key;
  } cases[] = {
      {"package on", [](LauncherModel* m) { launcher_ui_toggle_package_action(m, "pkg", false); }, "package pkg 1",
       "package"},
      {"feature off", [](LauncherModel* m) { launcher_ui_toggle_feature_action(m, "pkg", "f", true); },
       "enable pkg f 0", "enable pkg f"},
      {"bool to false", [](LauncherModel* m) { launcher_ui_toggle_bool_option_action(m, "pkg", "f", "o", true); },
       "option pkg f o false", "option"},
      {"bool to true", [](LauncherModel* m) { launcher_ui_toggle_bool_option_action(m, "pkg", "f", "o", false); },
       "option pkg f o true", "option"},
      {"int in range",
       [](LauncherModel* m) { launcher_ui_set_int_option_action(m, "pkg", "f", "o", 10, 7, 10, 100, 3); },
       "option pkg f o 31", "option"},
      {"int clamped, then down onto 10 + k * 7",
       [](LauncherModel* m) { launcher_ui_set_int_option_action(m, "pkg", "f", "o", 10, 7, 10, 100, 20); },
       "option pkg f o 94", "option"},
      {"int with min equal to max: the one value",
       [](LauncherModel* m) { launcher_ui_set_int_option_action(m, "pkg", "f", "o", 10, 7, 5, 5, -3); },
       "option pkg f o 5", "option"},
      {"remove pack",
       [](LauncherModel* m) { launcher_ui_remove_texture_pack_action(m, "psx.hd-texture-packs", "pack-1"); },
       "remove psx.hd-texture-packs pack-1", "remove"},
  };
  for (const auto& c : cases) {
    p.failing.clear();
    // The marker text shows whether an action touched the status. On success only the removal of a
    // pack replaces it.
    snprintf(m().mod_status_text, sizeof m().mod_status_text, "before");
    c.act(&m());
    EXPECT_EQ(p.take_calls(), Lines{c.call}) << c.what;
    const bool remove = std::string(c.what) == "remove pack";
    EXPECT_STREQ(m().mod_status_text, remove ? "Texture pack removed. Its folder was not touched." : "before")
        << c.what;
    EXPECT_EQ(g_nav_mode, remove ? 1 : 0) << c.what;
    g_nav_mode = 0;
    // Added after the successful run, so that the same action now fails. The key may be the bare
    // operation or may include the ids, as in "enable pkg f".
    p.failing.insert(c.failure_key);
    p.fail_text = "nope";
    c.act(&m());
    // Drops the failed attempt's record, so that the next case compares just its own call.
    p.take_calls();
    EXPECT_STREQ(m().mod_status_text, "nope") << c.what;
    // A failed removal has to leave the navigation where it was, as the pack is still in the list.
    EXPECT_EQ(g_nav_mode, 0) << c.what;
  }
}

TEST_F(ModEditors, AuthorLineLinks) {
  // The desktop's URL handler, recorded.
  static Lines opened;
  const auto saved = ImGui::GetPlatformIO().Platform_OpenInShellFn;
  // ImGui expects a plain function pointer here, so the lambda cannot capture anything. That is
  // why the list it fills is static.
  ImGui::GetPlatformIO().Platform_OpenInShellFn = [](ImGuiContext*, const char* url) {
    opened.push_back(url);
    return true;
  };
  ValethLauncherCModLink links[VALETH_MOD_LINKS] = {};
  const auto set = [&](int i, const char* label, const char* url) {
    snprintf(links[i].label, sizeof links[i].label, "%s", label);
    snprintf(links[i].url, sizeof links[i].url, "%s", url);
  };
  // Only http and https addresses become links, whatever the case of their letters. With any other
  // scheme, or no address, the name stays as plain text.
  const struct {
    const char* url;
    bool opens;
  } cases[] = {
      {"https://ann.example/", true}, {"HTTP://ann.example/", true}, {"", false},
      {"file:///etc/passwd", false},  {"ftp://ann.example/", false}, {"javascript:alert(1)", false},
  };
  for (const auto& c : cases) {
    set(0, "Ann", c.url);
    set(1, "Bo", "https://bo.example/");
    auto page = [&] { launcher_ui_mod_author_line("Ann and Bo", links, 2, h.theme); };
    // ImGui's log puts a blank between the pieces of one line.
    std::string text;
    // Drops a blank that follows another, so that the line compares equal however many pieces it
    // was drawn in.
    for (char ch : page_text(h, page))
      if (!(ch == ' ' && !text.empty() && text.back() == ' ')) text += ch;
    EXPECT_EQ(text.substr(0, text.find_last_not_of(" \n") + 1), "by: Ann and Bo") << "nothing after the last link";
    ImVec2 lo, hi;
    // A name without a usable address is no item at all, so looking up its rectangle has to fail.
    EXPECT_EQ(h.item_rect("Ann##link", &lo, &hi), c.opens) << c.url;
    // The second link is good in each case, which shows that a refused address does not affect its
    // neighbour.
    ASSERT_TRUE(h.item_rect("Bo##link", &lo, &hi));
    opened.clear();
    if (c.opens) h.click_item("Ann##link", page);
    h.click_item("Bo##link", page);
    EXPECT_EQ(opened, c.opens ? (Lines{c.url, "https://bo.example/"}) : (Lines{"https://bo.example/"})) << c.url;
  }
  // Without an author text the whole line is left out, even though the links are still passed in.
  const std::string none = page_text(h, [&] { launcher_ui_mod_author_line("", links, 2, h.theme); });
  EXPECT_EQ(none.find("by:"), std::string::npos);
  ImGui::GetPlatformIO().Platform_OpenInShellFn = saved;
}

TEST_F(ModEditors, AddTexturePack) {
  // Gives the provider one feature, so the count of 1 passed with the first picks is the number of
  // rows before the new pack.
  p.feature("pkg", "a", "A");
  snprintf(m().mod_status_text, sizeof m().mod_status_text, "before");
  m().mod_selected_feature = 0;
  const std::string folder = h.folder + "/Town-texture-replacements";
  {
    // A picker that exits with 1 counts as cancelled: no call is made and the earlier status
    // stays.
    FakePicker zenity(h.folder, "zenity", "exit 1");
    launcher_ui_add_texture_pack(&m(), 1);
    EXPECT_TRUE(p.take_calls().empty()) << "a cancelled pick";
    EXPECT_STREQ(m().mod_status_text, "before");
  }
  {
    FakePicker zenity(h.folder, "zenity", "echo '" + folder + "'");
    launcher_ui_add_texture_pack(&m(), 1);
    EXPECT_EQ(p.take_calls(), Lines{"texture " + folder});
    // The selection moves because the list grew past the count passed in; the new row sits at
    // index 1, right after the one feature.
    EXPECT_EQ(m().mod_selected_feature, 1) << "the new pack row";
    EXPECT_STREQ(m().mod_status_text, "Texture pack added. It is used when you press PLAY.");
    m().mod_selected_feature = 0;
    launcher_ui_add_texture_pack(&m(), 3);
    EXPECT_EQ(m().mod_selected_feature, 0) << "the count did not grow past the caller's";
    p.take_calls();
    p.failing.insert("texture");
    p.fail_text = "not a texture folder";
    launcher_ui_add_texture_pack(&m(), 3);
    EXPECT_STREQ(m().mod_status_text, "not a texture folder");
  }
  {
    // Puts the real PATH back when the block ends. An empty directory as PATH means that no picker
    // program can be found, which is reported, unlike a cancelled pick.
    EnvGuard env{"PATH"};
    const std::string empty = h.folder + "/no-programs";
    std::filesystem::create_directories(empty);
    test_setenv("PATH", empty.c_str());
    launcher_ui_add_texture_pack(&m(), 3);
    EXPECT_STREQ(m().mod_status_text, "No native folder picker is available.");
  }
}

}  // namespace

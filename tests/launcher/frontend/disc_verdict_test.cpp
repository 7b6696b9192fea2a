// The disc verdict panel: its verdict line and checklist by model state as
// tables, then drawn over the host's real disc check, with icons missing or
// generated, and with a three-disc set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/core/launcher_image.h"
#include "launcher/pages/dashboard/disc_verdict_panel.h"
#include "launcher/views/frontend/frontend_globals.h"
#include "pages_fixture.h"

namespace {

using launcher_test::drawn_in_colour;
using launcher_test::drawn_with_texture;
using launcher_test::page_text;
using launcher_test::PagesTest;

// Checks the panel in two ways: a table feeds hand-built models to the functions behind the
// verdict line and the checklist, then fixture tests draw the whole panel and search the frame for
// text, colours and textures. The drawn tests share one page callback that reads the live model,
// so they open the page, change the model and draw again to see the effect. Textures are globals
// that outlive a test, so a test that creates one also releases it.
const std::string kDash = "\xe2\x80\x94";

// Compares floats exactly, with no tolerance: an expected colour must hold the very same values as
// the returned one, not merely look alike.
bool same(const LauncherColor& a, const LauncherColor& b) {
  return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// Flattens the checklist into one string, so a single comparison covers order, values, marks and
// surplus rows. A negative mark adds nothing, zero adds " x" and other values add " v": key
// Serial, value S and mark 1 give "Serial=S v;".
std::string rows_text(const std::vector<LauncherChecklistRow>& rows) {
  std::string s;
  for (const auto& r : rows) s += std::string(r.key) + "=" + r.value + (r.mark < 0 ? "" : r.mark ? " v" : " x") + ";";
  return s;
}

TEST(DiscVerdict, LineAndChecklistByState) {
  const LauncherTheme* th = launcher_theme_psx();
  const LauncherColor red = {0.945f, 0.322f, 0.322f, 1.0f};
  // The first case fills in a verdict, serial and region although no disc is loaded, which proves
  // that the loaded flag wins over stale results. SBI status 0 gives N/A without a mark, 1 Missing
  // with a cross, 2 OK with a check, and the out-of-range 7 gives N/A with a cross. A Tracks row
  // needs netplay plus a track count or a note; with a note alone its value is a dash.
  const struct {
    const char* what;
    bool loaded;
    int verdict, sbi, iso;
    const char *serial, *region;
    bool netplay;
    int tracks;
    const char* note;
    const char* text;
    LauncherColor colour;
    const LauncherTexture* icon;
    std::string rows;
  } cases[] = {
      {"no disc", false, 1, 2, 1, "SLUS_1", "NTSC-U", false, 0, "", "No disc selected", th->text_dim,
       &g_tex_verdict_none, "Serial=" + kDash + ";Region=" + kDash + ";ISO header=" + kDash + ";SBI File=" + kDash + ";"},
      {"verified, SBI not needed", true, 1, 0, 1, "SLUS_1", "NTSC-U", false, 0, "", "Disc verified", th->success,
       &g_tex_verdict_ok, "Serial=SLUS_1 v;Region=NTSC-U v;ISO header=OK v;SBI File=N/A;"},
      {"warnings, SBI missing", true, 2, 1, 0, "", "", false, 0, "", "Disc verified (warnings)", th->warning,
       &g_tex_verdict_warn, "Serial=" + kDash + " x;Region=" + kDash + " x;ISO header=Mismatch x;SBI File=Missing x;"},
      {"failed, SBI OK", true, 3, 2, 1, "S", "R", false, 0, "", "Disc verification failed", red, &g_tex_verdict_bad,
       "Serial=S v;Region=R v;ISO header=OK v;SBI File=OK v;"},
      {"unknown verdict, odd SBI", true, 0, 7, 1, "S", "R", false, 0, "", "Disc not recognized", th->warning,
       &g_tex_verdict_none, "Serial=S v;Region=R v;ISO header=OK v;SBI File=N/A x;"},
      {"netplay tracks", true, 1, 0, 1, "S", "R", true, 12, "", "Disc verified", th->success, &g_tex_verdict_ok,
       "Serial=S v;Region=R v;ISO header=OK v;SBI File=N/A;Tracks=12 x;"},
      {"netplay note only", true, 1, 0, 1, "S", "R", true, 0, "tracks differ", "Disc verified", th->success,
       &g_tex_verdict_ok, "Serial=S v;Region=R v;ISO header=OK v;SBI File=N/A;Tracks=" + kDash + " x;"},
      {"netplay, nothing to say", true, 1, 0, 1, "S", "R", true, 0, "", "Disc verified", th->success,
       &g_tex_verdict_ok, "Serial=S v;Region=R v;ISO header=OK v;SBI File=N/A;"},
      {"tracks without netplay", true, 1, 0, 1, "S", "R", false, 12, "x", "Disc verified", th->success,
       &g_tex_verdict_ok, "Serial=S v;Region=R v;ISO header=OK v;SBI File=N/A;"},
  };
  for (const auto& c : cases) {
    // Starts from a zeroed model for each case, so nothing carries over from the row before.
    LauncherModel m{};
    m.disc_loaded = c.loaded;
    m.verdict.verdict = c.verdict;
    m.verdict.sbi_status = c.sbi;
    m.verdict.iso_header = c.iso;
    snprintf(m.verdict.serial, sizeof m.verdict.serial, "%s", c.serial);
    snprintf(m.verdict.region, sizeof m.verdict.region, "%s", c.region);
    m.netplay_enabled = c.netplay;
    m.verdict.track_count = c.tracks;
    snprintf(m.verdict.netplay_note, sizeof m.verdict.netplay_note, "%s", c.note);
    const LauncherVerdictLine line = launcher_ui_disc_verdict_line(&m, th);
    EXPECT_STREQ(line.text, c.text) << c.what;
    EXPECT_TRUE(same(line.colour, c.colour)) << c.what;
    // Compares addresses of the global textures, not their contents, so no icon has to be loaded
    // for this table.
    EXPECT_EQ(line.icon, c.icon) << c.what;
    EXPECT_EQ(rows_text(launcher_ui_disc_checklist(&m)), c.rows) << c.what;
  }
}

class VerdictPanel : public PagesTest {
 protected:
  // Asks for the model on each draw, so a change made between two frames shows in the next one.
  std::function<void()> page = [this] { launcher_ui_disc_verdict_panel(&h.model(), h.theme, 400); };
};

TEST_F(VerdictPanel, HostChecksOfTheDemoAndOfAFileThatIsNoDisc) {
  open();
  launcher_model_set_rom(&h.model(), DEMO_CUE);
  ValethLauncherCDiscCheck direct{};
  ASSERT_EQ(psx_launcher_disc_check(DEMO_CUE, &direct, nullptr, 0), 1);
  // The expected line comes from a copy of the model that holds the directly obtained verdict. The
  // test therefore compares the panel with the check itself and doesn't fix which verdict the demo
  // disc gets.
  LauncherModel expected = h.model();
  expected.verdict = direct;
  const std::string shown = page_text(h, page);
  EXPECT_NE(shown.find(launcher_ui_disc_verdict_line(&expected, h.theme).text), std::string::npos) << "[" << shown << "]";
  EXPECT_NE(shown.find(direct.serial), std::string::npos) << shown;
  EXPECT_NE(shown.find(direct.region), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Tracks"), std::string::npos) << "the program's host offers no netplay";
  EXPECT_EQ(shown.find("Disc Selection"), std::string::npos) << "a single disc";

  // The temporary path lives until the end of this statement, long enough for the call that
  // receives its pointer.
  launcher_model_set_rom(&h.model(), file("junk.bin", std::string(70000, 'j')).c_str());
  const std::string junk = page_text(h, page);
  EXPECT_NE(junk.find("Disc verification failed"), std::string::npos) << junk;
  EXPECT_TRUE(drawn_in_colour({0.945f, 0.322f, 0.322f, 1.0f}).found);
}

TEST_F(VerdictPanel, IconsOrTheirFallbackMarks) {
  open();
  launcher_model_set_rom(&h.model(), DEMO_CUE);
  // Overwrites the result after the disc is set, since setting it fills in the verdict. The icon
  // test then doesn't depend on what the demo disc yields.
  h.model().verdict.verdict = VALETH_DISC_VERIFIED;
  h.model().verdict.iso_header = 1;
  h.model().verdict.serial[0] = h.model().verdict.region[0] = '\0';  // crosses in the list
  h.model().verdict.sbi_status = VALETH_SBI_NOT_NEEDED;
  ASSERT_EQ(g_tex_verdict_ok.id, 0u) << "no verdict icons beside the test program";
  h.frame(page);
  // The missing icon: a green check mark left of the green verdict text
  // (the list's only check is the ISO header's, below the line).
  const float hgt = ImGui::GetTextLineHeight() * 1.35f, line_bottom = hgt + 10.0f;
  // Limits the search to the verdict line: x is unbounded, y ends at line_bottom. With a text line
  // of 20 pixels, hgt is 27 and the limit 37, which keeps the checklist's green check out of the
  // measured box.
  const auto mark_and_text = drawn_in_colour(h.theme->success, ImVec2(-1e9f, -1e9f), ImVec2(1e9f, line_bottom));
  ASSERT_TRUE(mark_and_text.found);

  // The 48 by 24 picture is twice as wide as high, so scaled to a height of 27 it must come out 54
  // wide. A stretched or square icon would fail the width check.
  g_tex_verdict_ok = launcher_test::make_texture(h.folder, "verdict_ok.tga", 48, 24);
  h.frame(page);
  const auto icon = drawn_with_texture(g_tex_verdict_ok.id);
  EXPECT_TRUE(icon.found);
  EXPECT_NEAR(icon.height(), hgt, 0.5f);
  EXPECT_NEAR(icon.width(), hgt * 2.0f, 0.5f);
  const auto text = drawn_in_colour(h.theme->success, ImVec2(-1e9f, -1e9f), ImVec2(1e9f, line_bottom));
  EXPECT_LE(icon.max.x, text.min.x + 0.5f);
  // The first box spans mark and text, the second only text, because the icon is found by its
  // texture and not by the theme's green. A fallback mark still drawn beside the icon would keep
  // both widths about equal.
  EXPECT_GT(mark_and_text.width(), text.width() + 0.5f * hgt) << "the text alone, no mark beside the icon";
  // The texture is global, so it is released here. The checks since its creation are EXPECTs,
  // which don't leave the test early, so this line is reached even when one fails.
  launcher_texture_free(&g_tex_verdict_ok);
}

TEST_F(VerdictPanel, ThreeDiscsOfferTheSelection) {
  // Static storage keeps the array valid for as long as the host holds the pointer, and lets the
  // lambda below use it without a capture.
  static const ValethLauncherCDisc discs[] = {{1, nullptr, ""}, {2, nullptr, ""}, {3, nullptr, ""}};
  open(900, 700, [](launcher_test::TestHost& t) {
    t.host.discs = discs;
    t.host.disc_count = 3;
  });
  // Draws the page first, since the selection's rectangle is looked up from drawn items.
  h.frames(2, page);
  EXPECT_NE(page_text(h, page).find("Disc Selection"), std::string::npos);
  ImVec2 lo, hi;
  ASSERT_TRUE(h.item_rect_in("##page", "##disc_selection", &lo, &hi));
  h.click_in_page(ImVec2((lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f), page);
  h.click_item("Disc 2", page);
  // The selection is a zero-based index, so the entry labelled "Disc 2" is 1.
  EXPECT_EQ(launcher_model_disc_selected(&h.model()), 1);
}

}  // namespace

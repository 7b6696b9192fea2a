// The package-install job frame by frame over a scripted provider, with
// the install modal drawn after the step as the mods view does: the
// announce and work frames, inspection failures, the trust prompt and its
// two answers, the progress panel, dropped picks and the reset after the
// end.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bare_model.h"
#include "harness_clicks.h"
#include "launcher/pages/mods/mod_install_job.h"
#include "launcher/pages/mods/mod_install_modal.h"
#include "pages_fixture.h"
#include "runtime_ui_fixture.h"
#include "scripted_mod_provider.h"

namespace {

using launcher_test::open_popup;
using launcher_test::page_text;
using launcher_test::ScriptedModProvider;
using Lines = std::vector<std::string>;

// ImGui finds a popup's window by its title, so this text has to equal the title the install modal
// opens under; both open_popup() and FindWindowByName are checked against it.
constexpr const char* kModal = "Installing mod packages";

// The picker's form: paths each ended by a zero byte.
std::string picked(const Lines& names) {
  // For {"a", "b"} the result is /picked/a, zero, /picked/b, zero, zero: the empty entry at the
  // end closes the list. The zeros are appended as one-character strings because a plain "\0"
  // literal would append nothing.
  std::string out;
  for (const std::string& n : names) out += "/picked/" + n + std::string(1, '\0');
  return out + std::string(1, '\0');
}

// The job is reached through a function rather than through the model, so it outlives each test;
// the fixture therefore replaces it with an empty one on both sides of every test.
class InstallJob : public launcher_test::PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    open(900, 700);
    m().mod_provider = &p.table;
    launcher_ui_mod_install_job() = LauncherModInstallJob{};
  }
  void TearDown() override {
    // Reset before the base teardown, while the model that the job's owner pointer names is still
    // there.
    launcher_ui_mod_install_job() = LauncherModInstallJob{};
    PagesTest::TearDown();
  }
  LauncherModel& m() { return h.model(); }
  void start(const Lines& names) {
    // This buffer is gone when start() returns, while the frames that use the paths run later, so
    // the tests depend on the job keeping its own copies.
    const std::string buffer = picked(names);
    launcher_ui_mod_install_start(&m(), buffer.data(), int(names.size()));
  }
  std::string status() { return m().mod_status_text; }
  // One frame as the mods view runs it: the step first, the modal last.
  std::function<void()> page = [this] {
    // With the step first, the modal draws the state reached in this same frame; the other way
    // round its text would lag one frame behind the status.
    launcher_ui_mod_install_progress(&m());
    launcher_ui_mod_install_modal(&m(), h.theme);
  };
  ScriptedModProvider p;
};

// Each file costs two frames, so three files take six and a seventh closes the modal and resets
// the job. Announcing first puts the file's name on screen before the work on it blocks the frame.
TEST_F(InstallJob, OneFilePerFramePair) {
  start({"a.durodi", "b.durodi", "c.durodi"});
  EXPECT_EQ(status(), "Preparing to install 3 packages...");
  const char* names[] = {"a.durodi", "b.durodi", "c.durodi"};
  for (int i = 0; i < 3; ++i) {
    h.frame(page);
    EXPECT_EQ(status(), "Installing package " + std::to_string(i + 1) + " of 3: " + names[i]);
    EXPECT_TRUE(p.take_calls().empty()) << "the announce frame does no work";
    EXPECT_EQ(open_popup(), kModal);
    h.frame(page);
    // take_calls() also empties the log, so each round sees the calls for its own file and nothing
    // from the rounds before.
    EXPECT_EQ(p.take_calls(), (Lines{std::string("inspect ") + names[i], std::string("install ") + names[i]}));
  }
  EXPECT_EQ(status(), "3 packages installed. Changes apply when you press PLAY.");
  EXPECT_EQ(open_popup(), kModal) << "up to the end of the frame the job finished in";
  h.frame(page);
  EXPECT_EQ(open_popup(), "");
  EXPECT_EQ(launcher_ui_mod_install_job().owner, nullptr) << "reset once finished";
  EXPECT_EQ(status(), "3 packages installed. Changes apply when you press PLAY.");

  start({"only.durodi"});
  EXPECT_EQ(status(), "Preparing to install 1 package...");
}

// The frame drawn just before the blocking work on the second file: the
// panel counts one file of three done.
TEST_F(InstallJob, ProgressPanelWhileTheSecondFileIsInspected) {
  start({"a.durodi", "b.durodi", "c.durodi"});
  h.frames(2, page);  // a announced, then installed
  ImU32 fill = 0;
  const std::string text = page_text(h, [&] {
    page();  // b announced
    // Read inside the frame, after the page has drawn, so that the value is the packed colour in
    // force there and can be compared exactly with the vertex colours below.
    fill = ImGui::GetColorU32(ImGuiCol_PlotHistogram);
  });
  EXPECT_NE(text.find("Installing packages..."), std::string::npos) << text;
  EXPECT_NE(text.find("Installing package 2 of 3: b.durodi"), std::string::npos) << text;
  EXPECT_NE(text.find("1 / 3"), std::string::npos) << text;
  EXPECT_NE(text.find("The launcher will continue with the next package automatically."), std::string::npos);
  const ImGuiWindow* w = ImGui::FindWindowByName(kModal);
  ASSERT_NE(w, nullptr);
  // The bounds start inverted so that the first matching vertex sets both. If no vertex has the
  // fill colour, hi - lo stays hugely negative and the width check fails.
  float lo = 1e9f, hi = -1e9f;
  for (const ImDrawVert& v : w->DrawList->VtxBuffer)
    if (v.col == fill) lo = std::min(lo, v.pos.x), hi = std::max(hi, v.pos.x);
  // One of three files done gives 440 / 3, about 146.7; the tolerance of 4 accepts roughly 142.7
  // to 150.7, far from the 293 of two files.
  EXPECT_NEAR(hi - lo, 440.0f / 3.0f, 4.0f) << "a third of the 440-wide bar";
}

// The failing file comes first in each case, which shows that the batch goes on to the good one
// and that the summary still ends with the earlier failure's text.
TEST_F(InstallJob, InspectionAndInstallFailures) {
  struct Case {
    const char* what;
    std::string fail_text;
    bool inspect_fails;
    const char* summary;
  } cases[] = {
      {"inspection with the provider's text", "bad zip", true, "1 installed; 1 failed. bad zip"},
      {"inspection without a text", "", true, "1 installed; 1 failed. Cannot inspect package"},
      {"installation with the provider's text", "disk full", false, "1 installed; 1 failed. bad.durodi: disk full"},
      {"installation without a text", "", false, "1 installed; 1 failed. bad.durodi: installation failed"},
  };
  for (const Case& c : cases) {
    p.fail_text = c.fail_text;
    // The provider is shared by the cases. Without clearing, the failed inspection scripted for
    // the first two would stop the last two before they reached the installation.
    p.inspections.clear();
    p.failing.clear();
    if (c.inspect_fails) p.inspections["bad.durodi"].ok = false;
    else p.failing.insert("install bad.durodi");
    start({"bad.durodi", "good.durodi"});
    h.frames(4, page);
    const Lines expected = c.inspect_fails ? Lines{"inspect bad.durodi", "inspect good.durodi", "install good.durodi"}
                                           : Lines{"inspect bad.durodi", "install bad.durodi", "inspect good.durodi",
                                                   "install good.durodi"};
    EXPECT_EQ(p.take_calls(), expected) << c.what;
    EXPECT_EQ(status(), c.summary) << c.what;
    // The fifth frame resets the finished job; until then it still has an owner, and the next
    // case's start would count as a pick during a running job.
    h.frame(page);
  }
}

TEST_F(InstallJob, NativeCodeWaitsForTrust) {
  // The arguments are the file, the name, version and author shown in the prompt, and the digest
  // that must come back in the trusted install call.
  p.native("n.durodi", "Hooks", "1.2.0", "Ann", "abc123");
  start({"a.durodi", "n.durodi"});
  h.frames(4, page);  // a done, n announced and inspected
  EXPECT_EQ(p.take_calls(), (Lines{"inspect a.durodi", "install a.durodi", "inspect n.durodi"}));
  const std::string text = page_text(h, page);
  for (const char* line : {"Trust native code?", "Hooks 1.2.0", "Author: Ann", "n.durodi", "Do not trust",
                           "Trust and install"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  h.frames(3, page);
  EXPECT_TRUE(p.take_calls().empty()) << "the job waits";
  EXPECT_TRUE(launcher_ui_mod_install_job().awaiting_trust);
  // The prompt as drawn, to be looked at when pictures are asked for.
  h.frame(page, 0.0f, runtime_ui_test::picture_path("mods_trust_prompt.png"));

  h.click_item("Do not trust", page);
  EXPECT_TRUE(p.take_calls().empty()) << "declined: nothing installed";
  // The blank at the end stands before the last error text, which is empty because a declined
  // package is not a failure.
  EXPECT_EQ(status(), "1 installed; 1 declined; 0 failed. ");
  EXPECT_EQ(open_popup(), "");
  EXPECT_EQ(launcher_ui_mod_install_job().owner, nullptr);

  start({"n.durodi"});
  // One frame announces, one inspects and the third draws the prompt whose button is clicked next.
  h.frames(3, page);
  EXPECT_EQ(p.take_calls(), (Lines{"inspect n.durodi"}));
  h.click_item("Trust and install", page);
  EXPECT_EQ(p.take_calls(), (Lines{"trusted n.durodi abc123"})) << "the inspected digest, no second inspection";
  EXPECT_EQ(status(), "Package installed. Changes apply when you press PLAY.");
}

TEST_F(InstallJob, DecliningTheLastFileClosesOnTheNextFrame) {
  p.native("n.durodi", "Hooks", "1.2.0", "Ann", "abc123");
  start({"n.durodi"});
  h.frames(3, page);
  ASSERT_TRUE(launcher_ui_mod_install_job().awaiting_trust);
  // Called between frames, so only the job and the status can change at once; the popup needs
  // another page frame to close.
  launcher_ui_mod_install_decline(&m());
  EXPECT_EQ(status(), "0 installed; 1 declined; 0 failed. ");
  EXPECT_EQ(open_popup(), kModal) << "still up until the next frame";
  h.frame(page);
  EXPECT_EQ(open_popup(), "");
  EXPECT_EQ(launcher_ui_mod_install_job().owner, nullptr);
}

TEST_F(InstallJob, OnlyTheOwnerAdvancesAndSeesIt) {
  start({"a.durodi", "b.durodi"});
  h.frame(page);
  const std::string extra = picked({"x.durodi"});
  launcher_ui_mod_install_start(&m(), extra.data(), 1);
  EXPECT_EQ(launcher_ui_mod_install_job().paths.size(), 2u) << "a pick while the job runs is dropped";
  EXPECT_EQ(status(), "Installing package 1 of 2: a.durodi");

  // The second model uses the same provider table, so any work done for its job would show up in
  // p's calls.
  launcher_test::BareModel other;
  other.m->mod_provider = &p.table;
  launcher_ui_mod_install_job() = LauncherModInstallJob{};
  // With the job emptied, this frame lets the first job's modal close, so the empty popup name
  // checked below says something about the other model's job alone.
  h.frame(page);
  launcher_ui_mod_install_start(other.m.get(), extra.data(), 1);
  // Three frames would be enough to announce, inspect and install the one file if the step did not
  // compare the owner with the model it is given.
  h.frames(3, page);
  EXPECT_EQ(open_popup(), "") << "another model's job";
  EXPECT_TRUE(p.take_calls().empty());
  EXPECT_EQ(launcher_ui_mod_install_job().next, 0u);
  launcher_ui_mod_install_start(&m(), extra.data(), 1);
  EXPECT_EQ(launcher_ui_mod_install_job().owner, &m()) << "the other model's job is abandoned";
}

}  // namespace

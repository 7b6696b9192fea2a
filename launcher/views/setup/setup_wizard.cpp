// The first-run setup wizard (see setup_wizard.h). One popup, reopened
// every frame while the drivers draw it: the built-in file browser alone
// while it is open inside the wizard, else the toolchain step (a host whose
// jobs include it, until the step is passed) or the media step, each ending
// with the notices and a button row. A button that starts a job closes the
// popup and draws the progress panel in its place for that frame; the
// drivers draw the panel from then on.
//
// The host's setup fields name the preparation step, explain it and label
// its button (empty: the wizard's own texts), say whether it works on the
// chosen disc image or asks for a file of its own, and whether the disc's
// mount and track layout must be accepted before the setup can finish.
#include "launcher/views/setup/setup_wizard.h"

#include <float.h>
#include <imgui.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "launcher/core/launcher_bios.h"
#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_image.h"
#include "launcher/core/launcher_jobs.h"
#include "launcher/core/util/file_picker.h"
#include "launcher/pages/dialogs/builtin_picker.h"
#include "launcher/pages/dashboard/disc_verdict_panel.h"
#include "launcher/pages/dialogs/setup_modals.h"
#include "launcher/pages/text/ui_text.h"
#include "launcher/views/frontend/file_picker_dispatch.h"

#ifndef CORVANE_SETUP_TOOLCHAIN_URL
#define CORVANE_SETUP_TOOLCHAIN_URL ""
#endif
#ifndef CORVANE_SETUP_TOOLCHAIN_RELEASES_URL
#define CORVANE_SETUP_TOOLCHAIN_RELEASES_URL ""
#endif
#ifndef CORVANE_SETUP_REDUMPER_URL
#define CORVANE_SETUP_REDUMPER_URL ""
#endif

const char* launcher_ui_setup_toolchain_url() { return CORVANE_SETUP_TOOLCHAIN_URL; }
const char* launcher_ui_setup_toolchain_releases_url() { return CORVANE_SETUP_TOOLCHAIN_RELEASES_URL; }
const char* launcher_ui_setup_redumper_url() { return CORVANE_SETUP_REDUMPER_URL; }

namespace {

// ImGui finds the popup by this string, so the open test, OpenPopup and BeginPopupModal have to
// share it. It is also the title the player sees.
constexpr const char* kPopup = "First-run setup";
constexpr const char* kNone = "(none selected)";

// Steers wording and file filters. The steps ask about it through ps() and generates() alone, so
// Gba and Snes behave alike, while Generic prepares from a disc as PlayStation does but gets the
// plain BIOS and media texts.
enum class Kind { PlayStation, Gba, Snes, Generic };

// What one frame of the wizard works from.
struct Frame {
  // The pointers are borrowed, and the wizard's entry point has tested both for null before it
  // builds a Frame, so the steps use them without a test. A Frame lives for one call: title and
  // noun may point into the model's own text.
  LauncherModel* m;
  const LauncherTheme* th;
  Kind kind;
  const char* title;  // the game, or "this game"
  const char* noun;   // the media noun, or "ROM"
  bool ps() const { return kind == Kind::PlayStation; }
  // The preparation generates the game from a disc (else it converts a
  // raw dump, the texts of the other kinds).
  bool generates() const { return kind == Kind::PlayStation || kind == Kind::Generic; }
};

// Looks for known words anywhere in the name, ignoring case, and the first match wins: "Sony
// PlayStation" gives PlayStation. A null or unknown name ends as Generic.
Kind platform_kind(const char* name) {
  const auto has = [&](const char* word) { return launcher_ui_find_nocase(name, word); };
  if (!name) return Kind::Generic;
  if (has("PLAYSTATION") || has("PSX") || has("PS1")) return Kind::PlayStation;
  if (has("GAME BOY ADVANCE") || has("GBA")) return Kind::Gba;
  if (has("SUPER NINTENDO") || has("SNES")) return Kind::Snes;
  return Kind::Generic;
}

ImVec4 colour(const LauncherColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// Draws the text as it stands, so a percent sign in a path or label is not read as a format. The
// colour push and pop must stay paired, or the colour leaks into later widgets.
void text_in(const LauncherColor& c, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour(c));
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
}

// The text can come from the model or the host, hence the "%s": passed as the format itself, a
// percent sign in it would make ImGui read arguments that are not there.
void wrapped_in(const LauncherColor& c, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour(c));
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}

void space(float h) { ImGui::Dummy(ImVec2(0.0f, h)); }

// A link opens its address in the desktop's browser; an empty address
// opens nothing. Hovering shows the address.
void link(const char* label, const char* url) {
  if (ImGui::TextLink(label) && url[0]) {
    // The platform back end may not supply an opener, and the click then does nothing.
    ImGuiPlatformIO& io = ImGui::GetPlatformIO();
    if (io.Platform_OpenInShellFn) io.Platform_OpenInShellFn(ImGui::GetCurrentContext(), url);
  }
  if (url[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", url);
}

// Has to be called right after the widget it explains, because ImGui's hover test refers to the
// last item drawn. Without the AllowWhenDisabled flag a greyed item reports no hover and the
// reason would not show. A null or empty text shows nothing.
void tooltip_when_disabled(bool disabled, const char* text) {
  if (disabled && text && text[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", text);
}

// A button that is drawn disabled unless enabled; true when pressed.
bool button(const char* label, ImVec2 size, bool enabled = true) {
  // BeginDisabled is called even for an enabled button, with false, so that the EndDisabled below
  // has its partner either way.
  ImGui::BeginDisabled(!enabled);
  const bool pressed = ImGui::Button(label, size);
  ImGui::EndDisabled();
  return pressed && enabled;
}

bool browse_button(const char* label, ImVec2 size) {
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12.0f, 6.0f));
  const bool pressed = ImGui::Button(label, size);
  ImGui::PopStyleVar();
  return pressed;
}

// "OK" or "Needed", then a path shortened from the left or the empty text.
void status_line(const Frame& f, bool ok, const char* path, size_t max_bytes, float max_px, const char* empty,
                 const LauncherColor& empty_colour) {
  // The verdict comes from the caller and not from the path: an empty path can still be "OK", as
  // with the PlayStation BIOS, where the empty text reads "OpenBIOS".
  text_in(ok ? f.th->success : f.th->warning, ok ? "OK" : "Needed");
  ImGui::SameLine();
  if (path && path[0]) {
    char shown[512];
    // The limit counts text bytes, so one is added for the terminator and the sum is capped at the
    // buffer: 220 asks for 221 of the 512 bytes. The pixel width limits the text as well.
    launcher_ui_ellipsize_left(path, shown, max_bytes + 1 < sizeof shown ? max_bytes + 1 : sizeof shown, max_px);
    text_in(f.th->info, shown);
  } else {
    text_in(empty_colour, empty);
  }
  // Leaves the cursor on the same row, so the browse button each caller draws next lands beside
  // the path.
  ImGui::SameLine();
}

// Decides both the wording of the toolchain step and whether it has a skip button. The media
// step's Back button clears the skipped flag, which lets a declined update be offered again.
bool update_offered(const LauncherModel* m) {
  return m->toolchain_update_known && m->toolchain_update_available && !m->toolchain_update_skipped;
}

// One job of the three is enough for the media step to show its preparation part.
bool has_jobs(const LauncherModel* m) {
  return m->jobs.rebuild || m->jobs.prepare_disc || m->jobs.prepare_disc_progress;
}

bool verifies_discs(const LauncherModel* m) { return m->platform_info && m->platform_info->media_kind == 1; }

// Compares the text the model shows for the size. While it is "--", single_disc_part marks the
// disc as needed and preparation_part keeps its button grey, even if a path is set.
bool no_disc_summary(const LauncherModel* m) { return strcmp(m->size_text, "--") == 0; }

// A started job takes the wizard's place for this frame.
bool job_took_over(const Frame& f) {
  // Call this right after asking the model to start a job, while the popup is still begun. It ends
  // the popup itself, so on true the caller must return false at once and draw nothing more; that
  // false travels up to launcher_ui_setup_wizard, which then leaves out its own EndPopup. If the
  // job did not start, nothing changes and the step draws on.
  if (!f.m->job_running) return false;
  ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
  launcher_ui_setup_progress_modal(f.m, f.th);
  return true;
}

void quit_button(LauncherModel* m) {
  // Only records the exit code; the rest of the frame is still drawn and the popup is ended as
  // usual.
  if (ImGui::Button("Quit", ImVec2(100.0f, 34.0f))) m->exit_code = LAUNCHER_EXIT_CLOSED;
}

void notices(const Frame& f) {
  if (f.m->setup_notice[0]) {
    space(8.0f);
    wrapped_in(f.th->success, f.m->setup_notice);
  }
  if (f.m->setup_error[0]) {
    space(6.0f);
    wrapped_in(f.th->warning, f.m->setup_error);
  }
  // Added even when both messages are empty, so the button row keeps its distance from the part
  // above.
  space(14.0f);
}

// The toolchain step; false when a started job closed the popup.
bool toolchain_step(const Frame& f) {
  LauncherModel* m = f.m;
  // Read once at the top, so heading, text and buttons agree for the whole frame even if the skip
  // button below changes the model.
  const bool u = update_offered(m);
  char text[512];
  text_in(f.th->accent, u ? "Toolchain update" : "Build tools");
  // Both texts take the title as their single argument; a new variant must keep that one %s. Text
  // beyond the 512-byte buffer is cut.
  snprintf(text, sizeof text,
           u ? "%s found a newer portable cmake/clang pack. Update now (recommended), keep your current install "
               "for this session, or install from an offline zip."
             : "%s builds game sources on your machine. Install the portable cmake/clang pack (cmake-clang-v1), "
               "or provide a matching zip for offline setup.",
           f.title);
  wrapped_in(f.th->text_dim, text);

  space(12.0f);
  text_in(f.th->accent, "1. Portable toolchain");
  wrapped_in(f.th->text_dim,
             "Automatic download pulls the latest cmake-clang-v1 release and caches it for reuse across titles (no "
             "per-game version pin). Uncheck to browse a local zip instead (for offline machines, grab a release "
             "asset from the repo below).");
  // An offered update shows this line even when neither version is known; each unknown one is
  // drawn as a dash, spelled as UTF-8 bytes.
  if (u || m->toolchain_installed[0] || m->toolchain_latest[0]) {
    space(4.0f);
    snprintf(text, sizeof text, "Installed: %s   Latest: %s",
             m->toolchain_installed[0] ? m->toolchain_installed : "\xe2\x80\x94",
             m->toolchain_latest[0] ? m->toolchain_latest : "\xe2\x80\x94");
    text_in(u ? f.th->warning : f.th->success, text);
  }
  space(4.0f);
  text_in(f.th->text_dim, "Source / manual download:");
  ImGui::SameLine();
  link("Harrowgate/nimbrel-toolchains", launcher_ui_setup_toolchain_url());

  space(6.0f);
  // The model keeps an int and ImGui needs a bool, so the value goes through a local. It is
  // written back only on a click, and switching the download on also clears an old error, while
  // switching it off leaves the error standing.
  bool download = m->toolchain_auto_download != 0;
  if (ImGui::Checkbox(u ? "Download toolchain update##tc" : "Download latest portable toolchain##tc", &download)) {
    m->toolchain_auto_download = download ? 1 : 0;
    if (download) m->setup_error[0] = '\0';
  }
  // Tests the local just updated by the checkbox, so the zip part appears or goes in the same
  // frame as the click.
  if (!download) {
    space(8.0f);
    text_in(f.th->accent, "Toolchain zip");
    wrapped_in(f.th->text_dim, "Select a cmake-clang-v1-*.zip from Harrowgate/nimbrel-toolchains releases.");
    link("Open nimbrel-toolchains releases", launcher_ui_setup_toolchain_releases_url());
    space(4.0f);
    // Any chosen path counts as "OK" here; whether the step may go on is asked of the model
    // further down.
    status_line(f, m->toolchain_zip_path[0] != '\0', m->toolchain_zip_path, 220, 320.0f, kNone, f.th->text_dim);
    if (browse_button("Browse zip\xe2\x80\xa6##tc", ImVec2(128.0f, 32.0f))) {
      // Static, so the pattern list is still there after this call returns, when a picker may be
      // open over many frames.
      static const char* const kZip[] = {"*.zip"};
      launcher_ui_file_picker_dispatch(m, BUILTIN_PICKER_TOOLCHAIN_ZIP, "Select cmake-clang-v1 toolchain zip", kZip,
                                       1, "Toolchain zip archives", true);
    }
  }

  notices(f);
  // Asked after the checkbox and the zip part, so a download choice made in this frame already
  // counts for the button.
  const bool can_advance = launcher_model_can_advance_toolchain(m) != 0;
  if (button(u ? "Update##tc_next" : "Next##tc_next", ImVec2(140.0f, 34.0f), can_advance)) {
    launcher_model_start_ensure_toolchain(m);
    // If the start left no job running, the rest of the button row is drawn and the step stays
    // where it is.
    if (job_took_over(f)) return false;
  }
  tooltip_when_disabled(!can_advance, "Enable automatic download or select a toolchain zip");
  if (u) {
    ImGui::SameLine();
    if (ImGui::Button("Skip for now##tc_skip", ImVec2(140.0f, 34.0f))) launcher_model_skip_toolchain_update(m);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Keep the installed toolchain for this session.");
  }
  ImGui::SameLine();
  quit_button(m);
  return true;
}

// Chooses heading and explanation for the media step. A needed rebuild wins over confirm_only,
// since both can be set, and plain setup is what remains.
void headline(const Frame& f, bool confirm_only, bool rebuild_needed) {
  const LauncherModel* m = f.m;
  char heading[160], text[640];
  if (rebuild_needed) {
    snprintf(heading, sizeof heading, "Rebuild required for this BIOS");
    snprintf(text, sizeof text,
             "%s was built against a different BIOS. Keep your selection below and choose Generate & rebuild to "
             "compile this one in (you need a disc image for that), or switch back to OpenBIOS to play now.",
             f.title);
  } else if (confirm_only) {
    snprintf(heading, sizeof heading, m->has_bios_select ? "Confirm BIOS and %s" : "Confirm %s", f.noun);
    // Kept apart because it is used only when the host has no BIOS choice; it is a format that
    // takes the noun once.
    const char* without_bios =
        "This build is already ready. Confirm a playable %s below \xe2\x80\x94 the previous pick was cleared from "
        "settings.";
    if (f.ps() && m->has_bios_select)
      snprintf(text, sizeof text,
               "This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and a Redump-style "
               ".cue with sibling .bin tracks so %s can launch. Your previous disc/BIOS picks were cleared from "
               "settings.",
               f.title);
    else if (!f.ps() && m->has_bios_select)
      snprintf(text, sizeof text,
               "This build is already ready. Confirm a BIOS image and a playable %s below \xe2\x80\x94 previous picks "
               "were cleared from settings.",
               f.noun);
    else
      snprintf(text, sizeof text, without_bios, f.noun);
  } else {
    snprintf(heading, sizeof heading, "Setup required");
    // With a BIOS choice only PlayStation gets here, so the first text can leave the BIOS out as
    // optional. Both formats take title and noun in that order; swapping the arguments for one
    // would break the other.
    if (f.ps() || !m->has_bios_select)
      snprintf(text, sizeof text,
               m->has_bios_select ? "%s needs a %s to launch. You must legally own the dumps."
                                  : "%s needs a playable %s before you can launch. Pick your file below (you must "
                                    "legally own this dump).",
               f.title, f.noun);
    else
      snprintf(text, sizeof text,
               "%s needs a BIOS image and a playable %s before you can launch. Pick both below (you must legally "
               "own these dumps).",
               f.title, f.noun);
  }
  text_in(f.th->accent, heading);
  wrapped_in(f.th->text_dim, text);
  space(10.0f);
}

void bios_part(const Frame& f) {
  LauncherModel* m = f.m;
  // Points into the model's settings. An empty path on PlayStation means the bundled OpenBIOS.
  const char* path = m->settings_block.bios_path;
  text_in(f.th->accent, f.ps() ? "1. PlayStation BIOS (optional)" : "1. BIOS");
  wrapped_in(f.th->text_dim, f.ps() ? "Optional \xe2\x80\x94 OpenBIOS is used unless you browse for a retail dump "
                                      "(exactly 512 KB)."
                                    : "Browse for a BIOS image required by this console.");
  // The state comes from the model's BIOS check, so a chosen file that fails it still shows its
  // path, marked "Needed".
  status_line(f, m->bios_ok != 0, path, 220, 300.0f, f.ps() ? "OpenBIOS" : kNone, f.th->text_dim);
  if (browse_button("Browse BIOS##setup", ImVec2(120.0f, 32.0f))) {
    static const char* const kBios[] = {"*.bin", "*.rom"};
    launcher_ui_file_picker_dispatch(m, BUILTIN_PICKER_BIOS,
                                     f.ps() ? "Select PlayStation BIOS (SCPH1001.BIN)" : "Select BIOS file", kBios, 2,
                                     "BIOS image (.bin .rom)", true);
  }
  if (f.ps()) {
    ImGui::SameLine();
    // Taken before the button can request an empty path, so button and tooltip describe the same
    // state within this frame.
    const bool chosen = path[0] != '\0';
    if (button("Use OpenBIOS##setup", ImVec2(128.0f, 32.0f), chosen)) launcher_model_request_bios_path(m, "");
    // Uses its own hover test because the button explains itself in both states, not only when
    // greyed.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", chosen ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected.");
  }
  // The status text is shown whenever there is one; a warning or a needed rebuild only changes its
  // colour.
  if (m->bios_status_text[0])
    wrapped_in(m->bios_warning || m->bios_needs_rebuild ? f.th->warning : f.th->text_dim, m->bios_status_text);
  space(12.0f);
}

void redumper_text(const Frame& f, const char* before, const char* after) {
  char text[1024];
  snprintf(text, sizeof text, "%s%s%s", before, launcher_ui_setup_redumper_url(), after);
  wrapped_in(f.th->text_dim, text);
}

// Draws one row for each disc of a set, then a button that searches for the missing ones. The
// caller uses it for two discs or more; a count of one or zero goes to single_disc_part.
void disc_set_part(const Frame& f, const char* step, int n) {
  LauncherModel* m = f.m;
  char text[256];
  snprintf(text, sizeof text, "%s. Disc images (%d)", step, n);
  text_in(f.th->accent, text);
  const int ready = launcher_model_discs_ready_count(m);
  snprintf(text, sizeof text, "%d of %d located", ready, n);
  text_in(ready < n ? f.th->warning : f.th->success, text);
  ImGui::SameLine();
  ImGui::TextUnformatted("- all discs are required.");
  ImGui::SameLine();
  text_in(f.th->text_dim, "(?)");
  if (ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    // The wrap width follows the font size, so the help keeps about the same number of characters
    // per line at any scale.
    ImGui::PushTextWrapPos(32.0f * ImGui::GetFontSize());
    char help[1024];
    snprintf(help, sizeof help,
             "corvane games require a .cue + .bin dump of the disc, or an official re-release image (.car, e.g. "
             "from the Steam Special Edition).\n\nA single-track .bin or .iso cannot be converted to multitrack. "
             "Redump-style dumps are the usual source; you can make your own from the original disc with redumper "
             "(%s).\n\nAlways point Generate at the .cue when one exists.",
             launcher_ui_setup_redumper_url());
    ImGui::TextUnformatted(help);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }

  const ImGuiStyle& style = ImGui::GetStyle();
  // Makes the child just tall enough for its rows, as it has no scrollbar: with a padding of 8 and
  // a row step of 23, four discs need 2 * 8 + 4 * 23 = 108 pixels.
  const float child_h = 2.0f * style.WindowPadding.y + float(n) * ImGui::GetFrameHeightWithSpacing();
  if (ImGui::BeginChild("##setup_discs", ImVec2(0.0f, child_h), ImGuiChildFlags_Borders,
                        ImGuiWindowFlags_NoScrollbar)) {
    for (int i = 0; i < n; ++i) {
      // Every row has a button labelled "Browse"; the row number in the ID stack is what lets
      // ImGui tell them apart.
      ImGui::PushID(i);
      const float line_x = ImGui::GetCursorPosX();
      // Leaves 88 pixels at the right edge for the button. With line_x at 8 and 500 pixels free,
      // the button starts at 420; the path starts at 80 and may take 428 - 100 = 328, so it ends
      // at 408, 12 pixels before the button.
      const float right = line_x + ImGui::GetContentRegionAvail().x - 88.0f;
      ImGui::AlignTextToFramePadding();
      text_in(f.th->info, launcher_model_disc_label(m, i));
      ImGui::SameLine(line_x + 72.0f);
      const float path_w = ImGui::GetContentRegionAvail().x - 100.0f;
      char shown[261];
      // A located disc shows its path, a missing one the dimmed file name to look for, if the
      // model has one. The tooltip repeats the uncut text.
      if (launcher_model_disc_ready(m, i)) {
        const char* path = launcher_model_disc_path(m, i);
        launcher_ui_ellipsize_left(path, shown, sizeof shown, path_w);
        text_in(f.th->info, shown);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path);
      } else if (const char* name = launcher_model_disc_suggested_name(m, i); name && name[0]) {
        launcher_ui_ellipsize_left(name, shown, sizeof shown, path_w);
        text_in(f.th->text_dim, shown);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Look for a file named:\n%s", name);
      } else {
        text_in(f.th->text_dim, "(not selected)");
      }
      ImGui::SameLine(right);
      if (ImGui::Button("Browse", ImVec2(88.0f, 0.0f))) {
        static const char* const kDisc[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car"};
        char title[128];
        snprintf(title, sizeof title, "Select %s (.cue/.bin/.car)", launcher_model_disc_label(m, i));
        // All rows open the picker for the same purpose, so this global is what carries the row
        // number; it is set before the dispatch so that it already names the right disc when the
        // picker opens.
        g_picker_disc_slot = i;
        launcher_ui_file_picker_dispatch(m, BUILTIN_PICKER_DISC_OF_SET, title, kDisc, 5,
                                         "Disc image (.cue .bin .img .iso .car)", true);
      }
      ImGui::PopID();
    }
  }
  // ImGui wants EndChild whatever BeginChild returned, unlike EndPopup, which may follow only a
  // popup that was begun.
  ImGui::EndChild();

  // The search starts from a disc already located and is pointless once the set is complete: of
  // four discs, one to three located enable it, zero or four do not.
  const bool can_find = ready > 0 && ready < n;
  if (button("Find other discs", ImVec2(150.0f, 28.0f), can_find)) {
    // The result goes into setup_notice, which media_step draws further down in the same frame.
    // Zero or less gives the text that asks the player to browse.
    const int found = launcher_model_autofill_sibling_discs(m);
    if (found > 0)
      snprintf(m->setup_notice, sizeof m->setup_notice, "Located %d more disc image(s).", found);
    else
      snprintf(m->setup_notice, sizeof m->setup_notice,
               "No sibling disc images found next to the one you picked -- browse for them.");
  }
  if (ready == 0 && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("Pick one disc first, then this looks for the rest.");
}

// The extension after the last dot of the path's last component, or "".
const char* extension(const char* path) {
  // Cuts off the folders first, so "/dumps.v2/game" gives "" and not ".v2/game". The result points
  // into the path and keeps the dot and the letter case.
  const char* slash = strrchr(path, '/');
  const char* dot = strrchr(slash ? slash + 1 : path, '.');
  return dot ? dot : "";
}

void single_disc_part(const Frame& f, const char* step) {
  LauncherModel* m = f.m;
  char text[256];
  snprintf(text, sizeof text, "%s. %s image", step, f.noun);
  text_in(f.th->accent, text);
  if (f.ps()) {
    redumper_text(f,
                  "NOTE: corvane games require a .cue + .bin dump of the disc, or an official re-release image (.car, "
                  "e.g. from the Steam Special Edition). Note the number of tracks required by this project; "
                  "multitrack discs are often Redump-formatted dumps. You can generate your own from the original "
                  "disc with redumper (",
                  "). You cannot convert a single-track .bin or .iso to multitrack.");
    link("Open redumper", launcher_ui_setup_redumper_url());
  }
  const bool verifies = verifies_discs(m);
  // A loaded disc can still be needed: when it has no size summary or, for media that are
  // verified, while its verdict is 0 or VALETH_DISC_FAILED.
  const bool needed = !m->disc_loaded || no_disc_summary(m) ||
                      (verifies && (m->verdict.verdict == 0 || m->verdict.verdict == VALETH_DISC_FAILED));
  // A path is passed on only while a disc is loaded, so one left in the model without a disc is
  // not shown.
  status_line(f, !needed, m->disc_loaded ? m->disc_path : "", 220, 360.0f, kNone, f.th->info);
  snprintf(text, sizeof text, "Browse %s##setup", f.noun);
  if (browse_button(text, ImVec2(128.0f, 32.0f))) {
    char title[128];
    snprintf(title, sizeof title, f.ps() ? "Select %s (.cue/.bin/.car)" : "Select %s", f.noun);
    const LauncherPlatformProfile* p = m->platform_info;
    // Patterns, count and filter text are passed together or not at all; without a usable list the
    // picker gets null, 0 and null.
    const bool listed = p && p->file_patterns && p->pattern_count > 0;
    launcher_ui_file_picker_dispatch(m, BUILTIN_PICKER_GAME_FILE, title, listed ? p->file_patterns : nullptr,
                                     listed ? p->pattern_count : 0, listed ? p->filter_text : nullptr, true);
  }
  if (verifies) launcher_ui_disc_verdict_panel(m, f.th, ImGui::GetContentRegionAvail().x);
  // Advice only: a .bin or .img is accepted and nothing is disabled. The comparison ignores case,
  // so ".BIN" is caught too.
  if (f.ps() && m->disc_loaded && m->disc_path[0]) {
    const char* ext = extension(m->disc_path);
    if (strcasecmp(ext, ".bin") == 0 || strcasecmp(ext, ".img") == 0) {
      snprintf(text, sizeof text,
               "You picked a track image (%s). Prefer the matching .cue in the same folder so multitrack discs are "
               "handled correctly.",
               ext);
      wrapped_in(f.th->warning, text);
    }
  }
}

// An empty host text counts as not given, just like null.
const char* host_text_or(const char* host, const char* own) { return host && host[0] ? host : own; }

// The file a preparation that does not use the chosen disc works on, from
// the desktop's picker; "" when the player cancelled.
void pick_preparation_file(const Frame& f, char (&path)[512]) {
  // The counts 3 and 7 passed below must match these two arrays.
  static const char* const kDisc[] = {"*.cue", "*.bin", "*.car"};
  static const char* const kDump[] = {"*.bin", "*.img", "*.iso", "*.cue", "*.chd", "*.raw", "*.dump"};
  const bool disc = f.generates();
  // A result other than 1 leaves the path empty, so cancelling and failing look the same to the
  // caller, which then starts no job.
  if (launcher_pick_file(disc ? "Select disc (.cue/.bin/.car)" : "Select raw disc dump to convert",
                         disc ? kDisc : kDump, disc ? 3 : 7, disc ? "PlayStation disc (.cue/.bin/.car)" : "Disc dump",
                         path, sizeof path) != 1)
    path[0] = '\0';
}

// The preparation part; false when a started job closed the popup.
bool preparation_part(const Frame& f, const char* step) {
  LauncherModel* m = f.m;
  space(12.0f);
  char text[256];
  snprintf(text, sizeof text, "%s. %s", step,
           host_text_or(m->jobs.setup_step_name, f.generates() ? "Generate from disc" : "Convert raw dump (optional)"));
  text_in(f.th->accent, text);
  wrapped_in(f.th->text_dim,
             host_text_or(m->jobs.setup_step_help,
                          f.generates()
                              ? "Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) "
                                "with the local SDK, then verifies digests against the game identity. Always point "
                                "Generate at the .cue when one exists."
                              : "If your disc image is a raw dump that this game cannot boot directly, convert it "
                                "here. Output is written next to the game."));
  // The host's label comes first. Without one, a preparation followed by a rebuild is named so
  // only if the host really has a rebuild job; otherwise the kind decides.
  const char* label = host_text_or(m->jobs.setup_step_button,
                                   m->jobs.rebuild_after_prepare && m->jobs.rebuild ? "Generate & rebuild\xe2\x80\xa6"
                                   : f.generates()                                  ? "Prepare disc\xe2\x80\xa6"
                                                                                    : "Convert raw dump\xe2\x80\xa6");
  const bool uses_disc = m->jobs.setup_prepare_uses_disc != 0;
  // A preparation that works on the chosen disc waits for a loaded one with a path and a summary.
  // One that asks for its own file is always enabled.
  const bool enabled = !uses_disc || (m->disc_loaded && m->disc_path[0] && !no_disc_summary(m));
  if (button(label, ImVec2(240.0f, 32.0f), enabled)) {
    // Filled by one of the two branches below before it is read; an empty result means no file was
    // chosen.
    char image[512];
    if (uses_disc) launcher_copy_text(image, sizeof image, m->disc_path);
    else pick_preparation_file(f, image);
    if (image[0]) launcher_model_start_prepare_disc(m, image);
    if (job_took_over(f)) return false;
  }
  snprintf(text, sizeof text, "Select a verified %s first", f.noun);
  tooltip_when_disabled(!enabled, text);
  return true;
}

// Why "Continue" is disabled, in the order the player should fix things.
const char* finish_blocker(const Frame& f) {
  // Gives the first reason that applies: no disc, a running job, the BIOS, then the mount. Null
  // means none was found, which tooltip_when_disabled accepts by showing nothing.
  const LauncherModel* m = f.m;
  // Static because the pointer is returned; the next call that lacks a disc overwrites it, so use
  // the text within the frame.
  static char noun_first[96];
  // Worked out first but reported last, since a missing disc or a BIOS problem has to be settled
  // before the mount matters.
  const char* mount = launcher_model_disc_mount_refused(m) ? "Disc mount / track layout not accepted" : nullptr;
  if (!m->disc_loaded || !m->disc_path[0]) {
    snprintf(noun_first, sizeof noun_first, "Select a %s first", f.noun);
    return noun_first;
  }
  if (m->job_running) return "Wait for the current job to finish";
  if (!m->has_bios_select) return mount;
  if (m->bios_needs_rebuild) return "Generate & rebuild with this BIOS first, or switch to OpenBIOS";
  if (!m->bios_ok) return "BIOS check required";
  return mount;
}

// The media step; false when the popup closed.
bool media_step(const Frame& f) {
  LauncherModel* m = f.m;
  const bool confirm_only = launcher_model_setup_media_confirm_only(m) != 0;
  const bool rebuild_needed = launcher_model_setup_needs_bios_regen(m) != 0;
  const bool jobs = has_jobs(m);
  headline(f, confirm_only, rebuild_needed);
  if (m->has_bios_select) bios_part(f);
  // Without a BIOS part the numbering moves up by one: disc 1 and preparation 2, in place of 2 and
  // 3.
  const char* step = m->has_bios_select ? "2" : "1";
  const int n = launcher_model_disc_count(m);
  if (n > 1) disc_set_part(f, step, n);
  else single_disc_part(f, step);
  // The preparation is left out when the build is ready and the media need only be confirmed. A
  // false result means the popup has already ended, so nothing more may be drawn.
  if (!confirm_only && jobs && !preparation_part(f, m->has_bios_select ? "3" : "2")) return false;

  notices(f);
  if (m->jobs.toolchain_step_offered) {
    if (ImGui::Button("Back", ImVec2(100.0f, 34.0f))) {
      // Clearing this flag is what sends the next frame to the toolchain step. The messages go
      // too, so those of the media step do not turn up there.
      m->toolchain_step_done = 0;
      m->toolchain_update_skipped = 0;
      m->setup_error[0] = '\0';
      m->setup_notice[0] = '\0';
    }
    ImGui::SameLine();
  }
  bool closed = false;
  // Offers the rebuild here only if the preparation part above was not drawn; where it was, the
  // row falls through to the normal finish rules.
  if (rebuild_needed && !(jobs && !confirm_only)) {
    // One pointer serves twice: null enables the button, any text disables it and becomes the
    // tooltip.
    const char* blocker = launcher_model_setup_bios_regen_blocker(m);
    if (button("Generate & rebuild", ImVec2(220.0f, 34.0f), !blocker)) launcher_model_setup_start_bios_regen(m);
    tooltip_when_disabled(blocker != nullptr, blocker);
    ImGui::SameLine();
    if (ImGui::Button("Use OpenBIOS", ImVec2(130.0f, 34.0f))) launcher_model_request_bios_path(m, "");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Play now with the bundled OpenBIOS (no rebuild).");
    ImGui::SameLine();
  } else if (!m->jobs.mandatory_prepare) {
    char label[96];
    if (confirm_only)
      snprintf(label, sizeof label, m->has_bios_select ? "Confirm BIOS and %s" : "Confirm %s", f.noun);
    else
      snprintf(label, sizeof label, "Continue to launcher");
    const bool can_finish = launcher_model_can_finish_setup(m) != 0;
    if (button(label, ImVec2(220.0f, 34.0f), can_finish)) {
      launcher_model_finish_setup(m);
      closed = true;
    }
    tooltip_when_disabled(!can_finish, finish_blocker(f));
    ImGui::SameLine();
  } else if (launcher_model_can_finish_setup(m) && m->exit_code != LAUNCHER_EXIT_RELAUNCH) {
    launcher_model_finish_setup(m);
    closed = true;
  }
  quit_button(m);
  // Closing only tells ImGui to drop the popup; it is still begun in this frame, so the function
  // returns true and the caller ends it. False is kept for the case where job_took_over has ended
  // it.
  if (closed) ImGui::CloseCurrentPopup();
  return true;
}

}  // namespace

void launcher_ui_setup_wizard(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th) return;
  const Frame f{m, th, platform_kind(m->platform_name), m->title && m->title[0] ? m->title : "this game",
                m->media_noun && m->media_noun[0] ? m->media_noun : "ROM"};
  // A browser opened elsewhere in the launcher does not count; only an embedded one replaces the
  // wizard's steps.
  const bool browsing = g_builtin_picker.open && g_builtin_picker.embedded;
  // Opens the popup on the first frame and again after job_took_over has closed it; while it is
  // open, it is left alone.
  if (!ImGui::IsPopupOpen(kPopup)) ImGui::OpenPopup(kPopup);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(browsing ? 720.0f : 640.0f, 0.0f), ImGuiCond_Always);
  // Height 0 above lets the content decide, and this caps it at 92% of the work area: about 993
  // pixels of 1080.
  ImGui::SetNextWindowSizeConstraints(ImVec2(520.0f, 0.0f), ImVec2(FLT_MAX, 0.92f * vp->WorkSize.y));
  // On false no popup was begun, so returning without EndPopup is required.
  if (!ImGui::BeginPopupModal(kPopup, nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize)) return;
  if (browsing) {
    launcher_ui_builtin_file_browser(m, th, false);
    ImGui::EndPopup();
    return;
  }
  // The toolchain step comes first while the host offers it and it is not done; all other cases go
  // to the media step.
  const bool open = m->jobs.toolchain_step_offered && !m->toolchain_step_done ? toolchain_step(f) : media_step(f);
  // A second EndPopup after job_took_over would upset ImGui's window stack, so a step's false
  // skips it.
  if (open) ImGui::EndPopup();
}

// The job and confirmation modals (see setup_modals.h). A modal's life is
// its model flag's: opened in the frame the flag is found set, closed in
// the first frame it is found clear (a button that clears it closes the
// pop-up in the same frame). The progress panel reserves two lines for the
// job's status, so a long status never moves the bar; the host's texts are
// cut on a character boundary to fit.
#include "launcher/pages/dialogs/setup_modals.h"

#include <imgui.h>
#include <stdio.h>
#include <string.h>

#include "launcher/core/launcher_bios.h"
#include "launcher/core/launcher_entry.h"
#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_jobs.h"

namespace {

constexpr const char* kEllipsis = "\xe2\x80\xa6";
constexpr float kButtonHeight = 32.0f;

const char* tr(const char* text) { return launcher_i18n_text(text); }

ImVec4 colour(const LauncherColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// The "%s" keeps percent signs in a host's text from being read as a format. The wrap follows a
// pushed wrap position if there is one, and the window's edge otherwise.
void coloured_wrapped(const LauncherColor& c, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour(c));
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}

// Sets no wrap of its own: it wraps inside a pushed wrap position and otherwise stays on one line.
void coloured(const LauncherColor& c, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour(c));
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
}

void space(float h) { ImGui::Dummy(ImVec2(0.0f, h)); }

void centre_next() {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // Applied each frame with the pivot at the window's middle, so the modal stays centred when its
  // height or the main window changes.
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
}

// Opens the pop-up while the flag is set and begins it; false when it does
// not show. A clear flag closes a pop-up left open.
bool begin_confirmation(const char* name, bool flag) {
  // True means the pop-up is begun and the caller must finish with end_confirmation. On false
  // there is nothing to end: either it did not show, or the branch below has ended it already.
  if (flag && !ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
  centre_next();
  if (!ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return false;
  if (!flag) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return false;
  }
  return true;
}

// The caller must read the flag again for this call, after the buttons have run; a value kept from
// the start would leave the pop-up open for one more frame.
void end_confirmation(bool flag) {
  if (!flag) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

// A host may offer the plain prepare callback or the one with progress; either is enough.
bool has_prepare(const LauncherModel* m) { return m->jobs.prepare_disc || m->jobs.prepare_disc_progress; }

// Turns an empty text into null, so callers can test for a missing text in one step. A non-null
// pointer must lead to zero-terminated characters.
const char* host_text(const void* text) {
  const char* t = static_cast<const char*>(text);
  return t && t[0] ? t : nullptr;
}

// "Generate & rebuild…": enabled with a chosen image and a host that can
// prepare it; disabled, its tooltip says which of the two is missing.
bool generate_button(const LauncherModel* m) {
  const bool prepare = has_prepare(m);
  const bool enabled = m->disc_loaded && m->disc_path[0] && prepare;
  ImGui::BeginDisabled(!enabled);
  const bool pressed = ImGui::Button(tr("Generate & rebuild\xe2\x80\xa6"), ImVec2(200.0f, kButtonHeight));
  ImGui::EndDisabled();
  // ImGui does not report hovering over a disabled item unless asked, and the tooltip is needed in
  // just that state. A missing host callback is named before a missing disc, as choosing a disc
  // would not help then.
  if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::SetTooltip("%s", prepare ? tr("Select a disc image first")
                                    : tr("Generate is unavailable (project/SDK not found).\nLaunch from Halden "
                                         "Launcher, or run the game from its source tree (src/current)."));
  }
  return pressed && enabled;
}

using ModelOp = void (*)(LauncherModel*);

// The two BIOS prompts: a text, the BIOS they are about, the BIOS check's
// status, and Generate & rebuild, Use OpenBIOS and Cancel.
struct BiosPrompt {
  const char* name;
  float wrap;
  const char* text;
  const char* caption;
  const char* openbios_caption;
  // A member pointer rather than a value, so the one drawing function can read its prompt's flag
  // both before and after the buttons.
  uint8_t LauncherModel::*flag;
  ModelOp generate, use_openbios, cancel;
};

// An empty path stands for OpenBIOS and selects the other caption. The path may lie in the model's
// own buffers, so it is used before the buttons, which may change the model.
void bios_prompt(LauncherModel* m, const LauncherTheme* th, const BiosPrompt& p, const char* path) {
  if (!begin_confirmation(p.name, m->*p.flag)) return;
  // The wrap position is a window coordinate, hence the cursor's X added to the width. The window
  // sizes itself to its content, so without this the long text would have no width to wrap at.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + p.wrap);
  ImGui::TextWrapped("%s", tr(p.text));
  space(8.0f);
  if (path[0]) {
    coloured(th->text_dim, tr(p.caption));
    ImGui::TextWrapped("%s", path);
  } else {
    coloured(th->text_dim, tr(p.openbios_caption));
  }
  if (m->bios_status_text[0]) {
    space(6.0f);
    coloured_wrapped(th->warning, m->bios_status_text);
  }
  ImGui::PopTextWrapPos();
  space(12.0f);
  // The buttons do not close the pop-up themselves. They run the model's operation, and the flag
  // it leaves behind decides in end_confirmation.
  if (generate_button(m)) p.generate(m);
  ImGui::SameLine();
  if (ImGui::Button(tr("Use OpenBIOS"), ImVec2(130.0f, kButtonHeight))) p.use_openbios(m);
  ImGui::SameLine();
  if (ImGui::Button(tr("Cancel"), ImVec2(100.0f, kButtonHeight))) p.cancel(m);
  end_confirmation(m->*p.flag);
}

// The two FMV optimisation prompts: what the job does, how long it takes,
// what netplay peers need, and the start and Cancel buttons.
struct FmvPrompt {
  const char* name;
  const char* text;
  const char* expect;
  const char* peers;
  const char* start;
  float start_width;
  uint8_t LauncherModel::*flag;
  ModelOp accept, cancel;
};

// Same course as bios_prompt: begin while the flag is set, run the pressed button's model
// operation, then close if that cleared the flag. The duration is drawn in the warning colour
// because the job holds the launcher for minutes.
void fmv_prompt(LauncherModel* m, const LauncherTheme* th, const FmvPrompt& p) {
  if (!begin_confirmation(p.name, m->*p.flag)) return;
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460.0f);
  ImGui::TextWrapped("%s", tr(p.text));
  space(8.0f);
  coloured_wrapped(th->warning, tr(p.expect));
  space(6.0f);
  coloured_wrapped(th->text_dim, tr(p.peers));
  ImGui::PopTextWrapPos();
  space(12.0f);
  if (ImGui::Button(tr(p.start), ImVec2(p.start_width, kButtonHeight))) p.accept(m);
  ImGui::SameLine();
  if (ImGui::Button(tr("Cancel"), ImVec2(100.0f, kButtonHeight))) p.cancel(m);
  end_confirmation(m->*p.flag);
}

}  // namespace

bool launcher_ui_setup_status_is_warning(const char* s) {
  if (!s) return false;
  // The match is case-sensitive, and "WARNING" counts at the start alone: "WARNING: low space" is
  // a warning, "Build WARNING" is not. The other two phrases count anywhere in the text.
  return strncmp(s, "WARNING", 7) == 0 || strstr(s, "Do not close") || strstr(s, "DO NOT");
}

void launcher_ui_setup_status_fit(const char* status, float wrap_width, float max_height, char* out,
                                  size_t out_size) {
  if (!out || out_size == 0) return;
  // A null status is fitted as empty text, which gives an empty result rather than an ellipsis.
  const char* s = status ? status : "";
  const size_t len = strlen(s);
  const auto height = [&](const char* text) { return ImGui::CalcTextSize(text, nullptr, false, wrap_width).y; };
  // UTF-8 continuation bytes have 10 as their top bits; stepping back over them lands on the first
  // byte of a character. For a two-byte "é", a cut at 1 moves to 0. A cut at the full length
  // stays, as the terminator is no such byte.
  const auto char_start = [&](size_t n) {
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return n;
  };
  // Text that fits both the lines and the buffer is copied unchanged; len + 1 takes the terminator
  // along, hence the strict comparison.
  if (len < out_size && height(s) <= max_height) {
    memcpy(out, s, len + 1);
    return;
  }
  // The longest prefix that fits with the ellipsis, by binary search over
  // the byte length, each candidate moved back to a character's start.
  const size_t room = out_size > 4 ? out_size - 4 : 0;
  // The search relies on longer text never being lower. With 10 bytes of which 7 fit, it tries 5
  // (fits), 8 (too tall), 6 and 7 (both fit) and ends with best at 7. If nothing fits, best stays
  // 0 and the result is the ellipsis alone.
  size_t lo = 0, hi = len < room ? len : room, best = 0;
  char candidate[1024];
  while (lo <= hi) {
    const size_t mid = lo + (hi - lo) / 2;
    const size_t n = char_start(mid);
    snprintf(candidate, sizeof candidate, "%.*s%s", int(n), s, kEllipsis);
    // A prefix of 1020 bytes or more would be cut in the candidate buffer and measured wrongly, so
    // it counts as too long whatever its height.
    if (n < sizeof candidate - 4 && height(candidate) <= max_height) {
      if (n > best) best = n;
      lo = mid + 1;
    } else {
      // The bounds are unsigned: without this exit, mid - 1 at 0 would wrap to a huge value and
      // the loop would go on far past the text.
      if (mid == 0) break;
      hi = mid - 1;
    }
  }
  snprintf(out, out_size, "%.*s%s", int(best), s, kEllipsis);
}

// Follows job_running alone: there is no button, and with a null open pointer ImGui draws no close
// box, so the panel stays until the job ends.
void launcher_ui_setup_progress_modal(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th) return;
  constexpr const char* kName = "Setup progress";
  const bool running = m->job_running != 0;
  if (running && !ImGui::IsPopupOpen(kName)) ImGui::OpenPopup(kName);
  centre_next();
  // The width is fixed and a height of 0 lets the content decide, so an error line can lengthen
  // the panel without changing its width.
  ImGui::SetNextWindowSize(ImVec2(480.0f, 0.0f), ImGuiCond_Always);
  if (!ImGui::BeginPopupModal(kName, nullptr,
                              ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                  ImGuiWindowFlags_AlwaysAutoResize))
    return;
  if (!running) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  const float w = ImGui::GetContentRegionAvail().x;
  // The job's own title comes first, then the host's first prepare text, then the general word.
  const char* title = m->job_title[0]                           ? m->job_title
                      : host_text(m->jobs.prepare_texts.first) ? host_text(m->jobs.prepare_texts.first)
                                                                : tr("Setup");
  coloured(th->accent, title);

  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
  char wait[384];
  snprintf(wait, sizeof wait, "Please wait \xe2\x80\x94 %s is working. Do not close this window.",
           m->title && m->title[0] ? m->title : "this game");
  coloured_wrapped(th->text_dim, tr(wait));
  space(14.0f);

  const float line_h = ImGui::GetTextLineHeight();
  // Two lines and one pixel of slack. At a line height of 13 the limit is 27, so two lines (26)
  // fit, while a third (39) gets the text cut.
  const float status_h = 2.0f * line_h + 1.0f;
  char raw[260];
  launcher_copy_text(raw, sizeof raw, m->setup_notice[0] ? m->setup_notice : tr("Working\xe2\x80\xa6"));
  char shown[260];
  launcher_ui_setup_status_fit(raw, w, status_h, shown, sizeof shown);
  const float top = ImGui::GetCursorPosY();
  // The colour is judged on the uncut text, since fitting may have removed the very words that
  // mark a warning.
  coloured_wrapped(launcher_ui_setup_status_is_warning(raw) ? th->warning : th->accent, shown);
  // Moves to the end of the reserved space whether one line or two were drawn, which keeps the bar
  // below in place.
  ImGui::SetCursorPosY(top + status_h);
  space(8.0f);
  ImGui::PopTextWrapPos();

  // A negative progress means the share done is not known; the spinner value then moves the bar
  // instead.
  const float fraction = m->job_progress >= 0.0f ? m->job_progress : m->job_spinner;
  ImGui::ProgressBar(fraction, ImVec2(w, 14.0f), "");
  if (m->setup_error[0]) {
    space(8.0f);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
    coloured_wrapped(th->warning, m->setup_error);
    ImGui::PopTextWrapPos();
  }
  ImGui::EndPopup();
}

void launcher_ui_bios_switch_modal(LauncherModel* m, const LauncherTheme* th) {
  static const BiosPrompt prompt = {
      "Switch BIOS?", 420.0f,
      "This retail BIOS is not compiled into the current build yet. Generate & rebuild will emit its BIOS C and "
      "rebuild the game binary with your current disc and toolchain. OpenBIOS switches never need this \xe2\x80\x94 "
      "use Use OpenBIOS instead.",
      "Selected:", "Selected: OpenBIOS", &LauncherModel::bios_confirm_pending, launcher_model_bios_confirm_accept,
      [](LauncherModel* model) {
        launcher_model_bios_confirm_cancel(model);
        launcher_model_request_bios_path(model, "");
      },
      launcher_model_bios_confirm_cancel};
  // Shows the BIOS waiting for confirmation, which is kept apart from the setting;
  // launcher_ui_bios_play_modal shows the BIOS path in the settings.
  if (m && th) bios_prompt(m, th, prompt, m->bios_pending_path);
}

// Shares its layout with the switch prompt but has its own flag and pop-up name, and each of its
// three buttons maps to one model call.
void launcher_ui_bios_play_modal(LauncherModel* m, const LauncherTheme* th) {
  static const BiosPrompt prompt = {
      "BIOS not ready to Play", 440.0f,
      "The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same disc and "
      "toolchain), switch to OpenBIOS to Play without rebuilding, or cancel and keep the current selection.",
      "Current selection:", "Current selection: OpenBIOS", &LauncherModel::bios_play_prompt_pending,
      launcher_model_bios_play_generate, launcher_model_bios_play_use_openbios, launcher_model_bios_play_cancel};
  if (m && th) bios_prompt(m, th, prompt, m->settings_block.bios_path);
}

void launcher_ui_pgo_confirm_modal(LauncherModel* m, const LauncherTheme* th) {
  static const FmvPrompt prompt = {
      "Optimize FMV Playback?",
      "This will rebuild an instrumented binary, run the intro FMV in PGO training mode (video window open "
      "\xe2\x80\x94 do not close or interact with it), then rebuild the game with those profiles. Existing "
      "generated C is reused; the setup wizard is not run.",
      "Expect several minutes. Keep this launcher open until training finishes, then the optimized binary "
      "relaunches.",
      "Each peer may run this independently for rollback netplay. Digests must still match.",
      "Start training", 160.0f, &LauncherModel::pgo_confirm_pending, launcher_model_pgo_confirm_accept,
      launcher_model_pgo_confirm_cancel};
  // The prompt is a static constant holding texts, a member pointer and functions, so it keeps
  // nothing about a particular model between calls.
  if (m && th) fmv_prompt(m, th, prompt);
}

void launcher_ui_fmv_timing_confirm_modal(LauncherModel* m, const LauncherTheme* th) {
  static const FmvPrompt prompt = {
      "Apply FMV Timing Opt?",
      "This regenerates game C from game.toml (including load_charge_batch for VLC leaves), then rebuilds. It "
      "does not disable load-delay and does not run PGO training.",
      "Expect a few minutes for generate + rebuild. The launcher will relaunch the new binary when done.",
      "Both peers need the same load_charge_batch setting for matching rollback digests.",
      "Generate & rebuild", 180.0f, &LauncherModel::fmv_timing_confirm_pending,
      launcher_model_fmv_timing_confirm_accept, launcher_model_fmv_timing_confirm_cancel};
  if (m && th) fmv_prompt(m, th, prompt);
}

const char* launcher_ui_play_block_reason(const LauncherModel* m) {
  if (!m) return nullptr;
  // Null does not by itself mean that the game can start: a BIOS that blocks PLAY also gives null,
  // as that case has a prompt of its own instead of a line of text.
  if (launcher_model_can_launch(m) || launcher_model_bios_blocks_play(m)) return nullptr;
  // The first reason that holds is returned, so the order is the order in which the player is told
  // things. The BIOS is asked about just on hosts that let one be selected.
  if (m->has_bios_select && !m->bios_ok) return tr("Select a valid BIOS first.");
  // A size text of "--" counts as no disc even when the loaded flag is set.
  if (!m->disc_loaded || strcmp(m->size_text, "--") == 0) return tr("Select a disc first.");
  // The verdict matters for media kind 1 alone; without a profile, or with another kind, an
  // unverified image does not stop here.
  const bool verifies = m->platform_info && m->platform_info->media_kind == 1;
  if (verifies && (m->verdict.verdict == 0 || m->verdict.verdict == VALETH_DISC_FAILED))
    return tr("Select a verified disc first.");
  // Reached after the BIOS and disc checks, so with no disc chosen during a job the text asks for
  // the disc and not for patience.
  if (m->job_running) return tr("Wait for the current setup job to finish.");
  // The catch-all for a launch refused on grounds not tested above, so a refusal other than the
  // BIOS block never goes without a reason.
  return tr("Select a valid disc first.");
}

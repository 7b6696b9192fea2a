// The BIOS state and the setup gates (see launcher_bios.h). The host's
// check decides; the launcher relays its verdict and keeps the bookkeeping
// of a BIOS that needs a regeneration: the pending choice while the
// confirmation is open, and the BIOS that was in force before, which every
// failed or declined regeneration puts back. The regeneration itself is a
// background job of the host's (launcher_jobs.h); without the host's build
// jobs no path here starts one.
#include "launcher/core/launcher_bios.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_image.h"
#include "launcher/core/launcher_jobs.h"

namespace {

constexpr const char* kVerificationFailed = "BIOS verification failed.";
constexpr const char* kUsingOpenBios = "Using OpenBIOS.";
constexpr const char* kNotBuilt =
    "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use OpenBIOS).";

// An empty path stands for OpenBIOS: refresh derives use_openbios from it, and the gates below ask
// for no regeneration then.
char* bios_path(LauncherModel* m) { return m->settings_block.bios_path; }

void set_bios_path(LauncherModel* m, const char* path) {
  snprintf(bios_path(m), sizeof m->settings_block.bios_path, "%.511s", path ? path : "");
}

void set_status(LauncherModel* m, const char* text) {
  snprintf(m->bios_status_text, sizeof m->bios_status_text, "%.255s", text ? text : "");
}

// The absolute form of a chosen path (as given when it cannot be resolved);
// "" for none.
void resolve(const char* path, char (&out)[512]) {
  // Cleared first, so a null or empty path comes back as "".
  out[0] = '\0';
  if (!path || !*path) return;
  char real[PATH_MAX];
  // realpath fails for a file that does not exist, and the text is then kept as given. Either form
  // is cut at 511 characters to fit the settings field.
  snprintf(out, sizeof out, "%.511s", realpath(path, real) ? real : path);
}

// Asks the host's check; a refusal reads as "not usable".
bool ask_host(const LauncherModel* m, const char* path, ValethLauncherCBiosCheck* verdict) {
  // Zeroed so that fields the host leaves alone read as 0 or "". Callers make sure bios_check is
  // set before they come here.
  memset(verdict, 0, sizeof *verdict);
  if (!m->bios_check(path, verdict)) return false;
  verdict->message[sizeof verdict->message - 1] = '\0';
  return true;
}

// The end of a choice that takes effect: nothing pending or saved any more.
void settle(LauncherModel* m) {
  // The path must already be stored. The status is refreshed from it before the selection is
  // saved.
  m->bios_pending_path[0] = '\0';
  m->bios_previous_saved = 0;
  m->bios_previous_path[0] = '\0';
  launcher_model_refresh_bios_status(m);
  launcher_save_selection(m);
}

bool verifies_discs(const LauncherModel* m) { return m->platform_info && m->platform_info->media_kind == 1; }

// A verdict of 0 counts as not accepted, just like VALETH_DISC_FAILED; any other value passes.
bool disc_not_accepted(const LauncherModel* m) {
  return m->verdict.verdict == 0 || m->verdict.verdict == VALETH_DISC_FAILED;
}

bool image_unusable(const LauncherModel* m) {
  return !m->disc_loaded || !m->disc_path[0] || strcmp(m->size_text, "--") == 0;
}

bool has_prepare(const LauncherModel* m) { return m->jobs.prepare_disc || m->jobs.prepare_disc_progress; }

bool set_incomplete(const LauncherModel* m) {
  // A single disc is never incomplete here. With disc_count 3 and two discs ready, 2 < 3 makes the
  // set incomplete.
  return m->disc_count > 1 && launcher_model_discs_ready_count(m) < m->disc_count;
}

// The regeneration start shared by the confirmation, the setup wizard and
// the play prompt (build jobs available).
void start_regeneration(LauncherModel* m) {
  // All three prompts are closed first; the branches that need the wizard raise setup_requested
  // again.
  m->setup_requested = 0;
  m->bios_confirm_pending = 0;
  m->bios_play_prompt_pending = 0;
  if (m->jobs.toolchain_step_offered) {
    // The toolchain is probed again at each start, so one installed in the meantime is noticed.
    // The probe can only raise toolchain_ready, not clear it.
    if (m->jobs.toolchain_present && m->jobs.toolchain_present()) m->toolchain_ready = 1;
    if (!m->toolchain_ready) {
      // The wizard reopens at its toolchain step with the new BIOS still in force and the previous
      // one still saved. Without a wizard to return to, the choice is undone instead.
      if (m->bios_return_to_setup || m->jobs.mandatory_prepare) {
        m->setup_requested = 1;
        m->toolchain_step_done = 0;
        m->bios_return_to_setup = 0;
      } else {
        launcher_model_bios_restore_previous(m);
      }
      return;
    }
  }
  // The previous BIOS stays saved while the job is started, so restore_previous can still undo the
  // choice and drop_previous can make it final.
  if (m->disc_loaded && m->disc_path[0] && has_prepare(m)) {
    launcher_save_selection(m);
    char image[512];
    launcher_copy_text(image, sizeof image, m->disc_path);
    launcher_model_start_prepare_disc(m, image);
    return;
  }
  // With no disc or no prepare job there is nothing to run: the old BIOS returns and the wizard
  // opens past the toolchain step. The restore does nothing if no BIOS was saved.
  launcher_model_bios_restore_previous(m);
  m->setup_requested = 1;
  m->toolchain_step_done = 1;
  m->bios_return_to_setup = 0;
}

}  // namespace

void launcher_model_refresh_bios_status(LauncherModel* m) {
  if (!m) return;
  // Everything starts at 0, so a branch that only sets a text, such as a refused check, leaves the
  // BIOS not ok and thus invalid.
  m->bios_ok = m->bios_warning = m->bios_needs_rebuild = 0;
  m->bios_status_text[0] = '\0';
  const char* path = bios_path(m);
  m->use_openbios = path[0] == '\0';
  ValethLauncherCBiosCheck verdict;
  if (!m->has_bios_select) {
    m->bios_ok = 1;
  } else if (!path[0]) {
    if (!m->bios_check) {
      m->bios_ok = 1;
      set_status(m, kUsingOpenBios);
    } else if (!ask_host(m, "", &verdict)) {
      set_status(m, kVerificationFailed);
    } else {
      m->bios_ok = verdict.ok != 0;
      m->bios_warning = verdict.crc_mismatch != 0;
      // The host's own message wins. Without one, an accepted empty path reads "Using OpenBIOS."
      // and a rejected one shows no text.
      set_status(m, verdict.message[0] ? verdict.message : m->bios_ok ? kUsingOpenBios : "");
    }
  } else if (!m->bios_check) {
    // Without a host check, being able to open the file is the whole test; its contents are not
    // examined.
    m->bios_ok = launcher_file_opens(path);
    if (!m->bios_ok) set_status(m, "BIOS file not found.");
  } else if (!ask_host(m, path, &verdict)) {
    set_status(m, kVerificationFailed);
  } else {
    m->bios_ok = verdict.ok != 0;
    m->bios_warning = verdict.crc_mismatch != 0;
    m->bios_needs_rebuild = verdict.needs_regen != 0;
    set_status(m, verdict.message);
  }
  m->bios_invalid = !m->bios_ok;
}

// Stores the path at once, with no confirmation and whatever the check says, and forgets any saved
// previous BIOS, so this change cannot be restored. Returns the result of the save.
int launcher_model_set_bios_path(LauncherModel* m, const char* path) {
  if (!m) return 0;
  char resolved[512];
  resolve(path, resolved);
  set_bios_path(m, resolved);
  m->bios_pending_path[0] = '\0';
  m->bios_previous_saved = 0;
  m->bios_previous_path[0] = '\0';
  launcher_model_refresh_bios_status(m);
  return launcher_save_selection(m);
}

void launcher_model_request_bios_path(LauncherModel* m, const char* path) {
  if (!m) return;
  char candidate[512];
  resolve(path, candidate);
  // Compared after resolving, so another spelling of the path already in force changes nothing.
  if (strcmp(candidate, bios_path(m)) == 0) return;
  if (!m->bios_check) {
    set_bios_path(m, candidate);
    settle(m);
    return;
  }
  ValethLauncherCBiosCheck verdict;
  if (!ask_host(m, candidate, &verdict)) {
    // A refused check on a real path is treated as needing a regeneration, so it goes on to the
    // confirmation. For "" needs_regen stays 0, and only the failure text is shown.
    memset(&verdict, 0, sizeof verdict);
    launcher_copy_text(verdict.message, sizeof verdict.message, kVerificationFailed);
    verdict.needs_regen = candidate[0] != '\0';
  }
  // Choices needing no regeneration end here. With ok 1 the path is stored and saved; with ok 0
  // only the status text changes and the current BIOS stays. OpenBIOS always takes this branch.
  if (!verdict.needs_regen || !candidate[0]) {
    if (verdict.ok) {
      set_bios_path(m, candidate);
      settle(m);
    } else if (verdict.message[0]) {
      set_status(m, verdict.message);
    }
    return;
  }
  // A valid BIOS the build lacks: confirm outside the wizard, take it at once
  // inside, where the wizard's regeneration gate needs to see it.
  launcher_copy_text(m->bios_pending_path, sizeof m->bios_pending_path, candidate);
  set_status(m, verdict.message[0] ? verdict.message : kNotBuilt);
  if (!m->setup_requested) {
    m->bios_confirm_pending = 1;
    return;
  }
  // Only the first BIOS replaced is remembered: going from A to B and then to C in the wizard
  // still restores A.
  if (!m->bios_previous_saved)
    launcher_copy_text(m->bios_previous_path, sizeof m->bios_previous_path, bios_path(m));
  set_bios_path(m, candidate);
  m->bios_previous_saved = 1;
  char status[256];
  // The refresh clears the status text, so it is copied out and put back if the refresh leaves
  // none.
  launcher_copy_text(status, sizeof status, m->bios_status_text);
  launcher_model_refresh_bios_status(m);
  if (!m->bios_status_text[0]) set_status(m, status);
}

void launcher_model_bios_confirm_accept(LauncherModel* m) {
  if (!m || m->job_running) return;
  m->bios_confirm_pending = 0;
  // The path in force must be copied before the next line overwrites it; it is what a restore puts
  // back.
  launcher_copy_text(m->bios_previous_path, sizeof m->bios_previous_path, bios_path(m));
  set_bios_path(m, m->bios_pending_path);
  m->bios_previous_saved = 1;
  launcher_model_refresh_bios_status(m);
  if (m->job_running) return;
  if (m->setup_jobs_available) {
    start_regeneration(m);
  } else {
    // No job can build the BIOS in, so the accepted choice is undone at once.
    launcher_model_bios_restore_previous(m);
    m->bios_return_to_setup = 0;
  }
}

void launcher_model_bios_confirm_cancel(LauncherModel* m) {
  if (!m) return;
  m->bios_confirm_pending = 0;
  // The path in force was not touched while the confirmation was open, so dropping the pending one
  // is enough. The refresh below replaces the confirmation's status text.
  m->bios_pending_path[0] = '\0';
  if (m->bios_return_to_setup) {
    m->bios_return_to_setup = 0;
    m->setup_requested = 1;
  }
  launcher_model_refresh_bios_status(m);
}

void launcher_model_bios_restore_previous(LauncherModel* m) {
  // The flag is tested rather than the text, because a saved path of "" is valid and means
  // OpenBIOS.
  if (!m || !m->bios_previous_saved) return;
  set_bios_path(m, m->bios_previous_path);
  settle(m);
}

// The counterpart of restore_previous: bios_path stays as it is and only the way back is
// forgotten.
void launcher_model_bios_drop_previous(LauncherModel* m, int save) {
  if (!m || !m->bios_previous_saved) return;
  m->bios_pending_path[0] = '\0';
  m->bios_previous_path[0] = '\0';
  m->bios_previous_saved = 0;
  if (save) launcher_save_selection(m);
}

int launcher_model_bios_blocks_play(const LauncherModel* m) {
  if (!m || !m->has_bios_select || m->job_running || image_unusable(m)) return 0;
  // Disc problems are left to the other gates, so this one reports a block only when the BIOS is
  // what stands in the way.
  if (verifies_discs(m) && disc_not_accepted(m)) return 0;
  if (!m->settings_block.bios_path[0]) return 0;
  return m->bios_needs_rebuild || !m->bios_ok ? 1 : 0;
}

void launcher_model_bios_play_prompt(LauncherModel* m) {
  if (m) m->bios_play_prompt_pending = 1;
}

void launcher_model_bios_play_use_openbios(LauncherModel* m) {
  if (!m) return;
  m->bios_play_prompt_pending = 0;
  // The host's check still decides on OpenBIOS; if it refuses, the current path stays.
  launcher_model_request_bios_path(m, "");
}

void launcher_model_bios_play_cancel(LauncherModel* m) {
  if (m) m->bios_play_prompt_pending = 0;
}

void launcher_model_bios_play_generate(LauncherModel* m) {
  if (!m || m->job_running) return;
  m->bios_play_prompt_pending = 0;
  if (!m->setup_jobs_available) {
    launcher_model_bios_restore_previous(m);
    m->bios_return_to_setup = 0;
    return;
  }
  start_regeneration(m);
}

int launcher_model_setup_media_confirm_only(const LauncherModel* m) {
  return m && m->setup_jobs_available && !m->jobs.mandatory_prepare && has_prepare(m) ? 1 : 0;
}

int launcher_model_setup_needs_bios_regen(const LauncherModel* m) {
  if (!m || !m->setup_jobs_available || !m->has_bios_select || !m->settings_block.bios_path[0]) return 0;
  return m->bios_needs_rebuild ? 1 : 0;
}

// Gives the first obstacle in the order tested. Null means either that nothing blocks or that no
// regeneration is needed, so callers must test the need separately.
const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* m) {
  if (!launcher_model_setup_needs_bios_regen(m)) return nullptr;
  if (m->job_running) return "Wait for the current job to finish";
  if (!has_prepare(m)) return "Generate is unavailable (project/SDK not found)";
  if (image_unusable(m)) return "Select a disc image first";
  if (set_incomplete(m)) return "Locate every disc of the set first";
  if (verifies_discs(m) && disc_not_accepted(m)) return "Disc image not accepted";
  return nullptr;
}

int launcher_model_can_start_bios_regen(const LauncherModel* m) {
  return launcher_model_setup_needs_bios_regen(m) && !launcher_model_setup_bios_regen_blocker(m) ? 1 : 0;
}

void launcher_model_setup_start_bios_regen(LauncherModel* m) {
  if (!m || !m->setup_jobs_available || !m->has_bios_select || !bios_path(m)[0] || !m->bios_needs_rebuild ||
      launcher_model_setup_bios_regen_blocker(m))
    return;
  // Must be set before start_regeneration, which clears setup_requested and reads this flag to
  // decide whether to go back to the wizard.
  if (m->setup_requested) m->bios_return_to_setup = 1;
  if (m->job_running) return;
  start_regeneration(m);
}

int launcher_model_can_finish_setup(const LauncherModel* m) {
  if (!m || m->job_running || !m->disc_loaded || !m->disc_path[0]) return 0;
  if (m->has_bios_select && !m->bios_ok) return 0;
  if (set_incomplete(m)) return 0;
  if (m->jobs.mandatory_prepare && !m->disc_prepared) return 0;
  if (verifies_discs(m)) {
    if (disc_not_accepted(m)) return 0;
    if (m->netplay_enabled && !m->verdict.netplay_match) return 0;
  }
  return !launcher_model_disc_mount_refused(m);
}

int launcher_model_disc_mount_refused(const LauncherModel* m) {
  if (!m || !m->jobs.disc_mount_check || !verifies_discs(m)) return 0;
  // Both marks are required: an image with iso_header set but netplay_match 0 is refused, even
  // when netplay is off.
  return !(m->verdict.iso_header && m->verdict.netplay_match);
}

void launcher_model_finish_setup(LauncherModel* m) {
  // The gate is tested again here, so a call made too early leaves the wizard open and saves
  // nothing.
  if (!launcher_model_can_finish_setup(m)) return;
  launcher_save_selection(m);
  m->setup_requested = 0;
  m->setup_notice[0] = '\0';
  m->setup_error[0] = '\0';
}

int launcher_model_can_launch(const LauncherModel* m) {
  if (!m || !m->disc_loaded || strcmp(m->size_text, "--") == 0) return 0;
  const ValethLauncherCSettings& s = m->settings_block;
  // An enabled ROM patch with no file chosen blocks the launch.
  if (m->rom_patch_supported && s.rom_patch_enabled && !s.rom_patch_path[0]) return 0;
  if (verifies_discs(m)) {
    if (disc_not_accepted(m)) return 0;
  } else {
    // Without disc verification, the host's expected CRC and hash lists decide. Each test applies
    // only if the host supplied it, and every one that applies must match: with known_sha256_count
    // 0, the SHA-256 result is ignored.
    if (m->expected_crc_present && !m->crc_matched) return 0;
    if (m->known_sha256 && m->known_sha256_count > 0 && !m->sha256_matched) return 0;
    if (m->known_sha1 && m->known_sha1_count > 0 && !m->sha1_matched) return 0;
  }
  if (m->has_bios_select && !m->bios_ok) return 0;
  return m->job_running ? 0 : 1;
}

int launcher_model_netplay_disc_ok(const LauncherModel* m) {
  if (!m || !m->netplay_enabled || !verifies_discs(m) || !m->disc_loaded) return 0;
  const ValethLauncherCDiscCheck& v = m->verdict;
  // Stricter than the launch gate: only VALETH_DISC_VERIFIED counts, and the disc must also have a
  // non-empty fingerprint.
  return v.verdict == VALETH_DISC_VERIFIED && v.netplay_match && v.toc_fingerprint[0] ? 1 : 0;
}

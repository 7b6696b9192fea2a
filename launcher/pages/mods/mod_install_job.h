// The mods toolbar's package-install job: the one record of the files the
// player picked, worked through one file per frame by the install step and
// read by the install modal and the summary line. At most one job exists;
// only its owner model advances it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "launcher/core/launcher_mod_provider.h"
#include "runtime/core/export.h"

struct LauncherModel;

struct LauncherModInstallJob {
  LauncherModel* owner = nullptr;  // null while no job exists
  std::vector<std::string> paths;  // the package files, in the picker's order
  size_t next = 0;                 // the file being worked on
  uint32_t installed = 0;
  uint32_t failed = 0;
  std::string first_error;  // empty until a file fails
  bool announced = false;   // "Installing package ..." shown for the file
  bool active = false;
  bool inspected = false;
  bool awaiting_trust = false;  // the file carries native code: the player decides
  bool trusted = false;
  int32_t declined = 0;  // files the player refused to trust
  ValethLauncherCModInspection inspection{};
  int finished_frame = -1;  // the ImGui frame the job finished in: the modal stays up to its end
};

// The launcher's one job record.
PSX_API LauncherModInstallJob& launcher_ui_mod_install_job();

// Starts a job of the model over count NUL-terminated paths stored one
// after another. Files picked while a job of the same model runs are
// dropped; a job of another model is abandoned.
PSX_API void launcher_ui_mod_install_start(LauncherModel* model, const char* paths, int count);
// One step of the model's job, once per frame: announce a file, then
// inspect and install it on the next frame, or stop for the player's trust.
PSX_API void launcher_ui_mod_install_progress(LauncherModel* model);
// The player's answer to the trust prompt: "Trust and install" lets the
// next step install with the inspected digest; "Do not trust" drops the
// file and moves on (finishing the job after the last one).
PSX_API void launcher_ui_mod_install_trust(LauncherModel* model);
PSX_API void launcher_ui_mod_install_decline(LauncherModel* model);

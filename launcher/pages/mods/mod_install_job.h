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
};

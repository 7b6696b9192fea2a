// The disc verdict panel: the host's verdict on the chosen disc image in
// one block, a centred verdict line with its icon, the disc-of-a-set combo
// and a three-column checklist. It keeps no state and redraws from the
// model every frame; choosing a disc goes through the model.
#pragma once

#include <string>
#include <vector>

#include "launcher/core/launcher_model.h"
#include "launcher/core/window/launcher_platform.h"
#include "launcher/core/launcher_theme.h"
#include "runtime/core/export.h"

// The verdict line of the model's disc state.
struct LauncherVerdictLine {
  const char* text;            // translated
  LauncherColor colour;
  const LauncherTexture* icon;  // one of g_tex_verdict_*
};

// One checklist row: key (translated), value and mark.
struct LauncherChecklistRow {
  const char* key;
  std::string value;
  int mark;  // -1 none, 0 cross, 1 check
};

PSX_API void launcher_ui_disc_verdict_panel(LauncherModel* model, const LauncherTheme* theme, float width);
PSX_API LauncherVerdictLine launcher_ui_disc_verdict_line(const LauncherModel* model, const LauncherTheme* theme);
// The rows the checklist shows: Serial, Region, ISO header, SBI File, and
// Tracks only with netplay.
PSX_API std::vector<LauncherChecklistRow> launcher_ui_disc_checklist(const LauncherModel* model);

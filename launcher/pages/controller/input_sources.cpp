/*
 * Lists the sources a player may choose and moves the choice along that list. The fixed entries
 * come first, followed by the gamepad candidates that are not in use elsewhere. A step rebuilds
 * the list from the model, finds the selected entry and applies its neighbour.
 */
#include "launcher/pages/controller/input_sources.h"

#include <stdio.h>

#include "launcher/core/launcher_entry.h"
#include "launcher/core/launcher_files.h"
#include "launcher/pages/controller/controller_panel.h"
#include "launcher/pages/ui/row_actions.h"

std::vector<LauncherInputSourceChoice> launcher_ui_input_source_choices(const LauncherModel* m, int p) {
  std::vector<LauncherInputSourceChoice> out;
  if (!m || p < 0 || p >= VALETH_LAUNCHER_PLAYERS) return out;
  const ValethLauncherCSettings& s = m->settings_block;
  const int32_t kind = s.source_kind[p];
  auto add = [&out](const char* label, int32_t choice_kind, bool selected) {
    LauncherInputSourceChoice c;
    c.label = launcher_i18n_text(label);
    c.kind = choice_kind;
    c.selected = selected;
    out.push_back(std::move(c));
  };
  add("None", 0, kind == 0);
  if (p == 0 && m->mouse_available) {
    // Kinds 2 and 3 are both stored as source kind 1; mouse_enabled tells them apart.
    add("Keyboard + Mouse", 2, kind == 1 && s.mouse_enabled);
    add("Keyboard", 3, kind == 1 && !s.mouse_enabled);
  } else {
    add("Keyboard", 1, kind == 1);
  }

  LauncherSourceCandidate pads[LAUNCHER_SOURCE_CANDIDATES];
  const int count = launcher_ui_source_candidates(m, p, pads);
  for (int k = 0; k < count; ++k) {
    const LauncherSourceCandidate& pad = pads[k];
    if (pad.in_use) continue;
    LauncherInputSourceChoice c;
    c.label = pad.name;
    if (!pad.connected) c.label += std::string(" ") + launcher_i18n_text("(disconnected)");
    c.kind = 4;
    launcher_copy_text(c.guid, sizeof c.guid, pad.guid);
    launcher_copy_text(c.pad_name, sizeof c.pad_name, pad.name);
    c.instance_id = pad.instance_id;
    c.selected = pad.selected;
    out.push_back(std::move(c));
  }
  return out;
}

void launcher_ui_input_source_step(LauncherModel* m, int p, int step) {
  const std::vector<LauncherInputSourceChoice> choices = launcher_ui_input_source_choices(m, p);
  const int n = int(choices.size());
  if (n == 0) return;
  // With no entry marked as selected, stepping starts from "None" at index 0.
  int at = 0;
  for (int i = 0; i < n; ++i)
    if (choices[size_t(i)].selected) at = i;
  // The remainder of a negative number is negative in C++, hence the added n. With four choices,
  // -1 from index 0 gives -1, then 3; +1 from index 3 gives 0.
  const int next = ((at + step) % n + n) % n;
  launcher_ui_apply_source_choice(m, p, &choices[size_t(next)]);
}

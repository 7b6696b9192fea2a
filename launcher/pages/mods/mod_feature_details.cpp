// The details pop-up's rows (see mod_feature_details.h). The switches, the
// texture-pack row, the boolean and integer options, the text editor and
// the uninstall request are the mods pages' shared actions bound to copies
// of this moment's ids and values.
#include "launcher/pages/mods/mod_feature_details.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "launcher/core/launcher_entry.h"
#include "launcher/core/util/file_picker.h"
#include "launcher/pages/mods/mod_actions.h"
#include "launcher/pages/mods/mod_page_text.h"
#include "launcher/pages/mods/mod_status.h"
#include "launcher/pages/mods/option_editors.h"
#include "launcher/pages/ui/view_actions.h"

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

// A setter's answer: a failure leaves the provider's error in the status.
void checked(LauncherModel* m, int ok) {
  if (!ok) launcher_ui_mod_error_status(m);
}

// Builds one row from an option as it is now. The closures hold std::string copies of the ids,
// because o is a local of the loop in feature_rows and is gone by the time the user adjusts the
// row.
LauncherSettingRow option_row(LauncherModel* m, const ValethLauncherCModFeature& f,
                              const ValethLauncherCModOption& o) {
  const ValethLauncherCModProvider* p = m->mod_provider;
  LauncherSettingRow row;
  row.label = o.name[0] ? o.name : o.id;
  row.value = launcher_ui_option_value_text(p, &f, &o);
  row.help = o.description;
  row.disabled = o.disabled != 0;
  const std::string package = f.package_id, feature = f.id, option = o.id;
  switch (o.type) {
    case 0: {
      // Only the exact text "true" counts as on. The closure ignores its direction argument, so a
      // step either way flips the switch.
      const bool is_true = !strcmp(o.value, "true");
      row.adjust = [m, package, feature, option, is_true](int) {
        launcher_ui_toggle_bool_option_action(m, package.c_str(), feature.c_str(), option.c_str(), is_true);
      };
      break;
    }
    case 1: {
      const int count = int(o.choice_count);
      const std::string current = o.value;
      // Only the number of choices and the current value are kept. The choice list itself is read
      // from the provider again when the row is stepped.
      row.adjust = [m, package, feature, option, count, current](int step) {
        launcher_ui_mod_choice_step(m, package.c_str(), feature.c_str(), option.c_str(), count, current, step);
      };
      break;
    }
    case 2: {
      // A step below 1 is raised to 1, since a step of 0 would leave the value where it is
      // whichever way the row is adjusted.
      const int64_t lo = o.minimum, hi = o.maximum, step = o.step < 1 ? 1 : o.step;
      const int64_t current = int64_t(strtoll(o.value, nullptr, 10));  // leading digits, else 0
      // The current value serves as base and the direction as position: 40 with step 5 and
      // direction -1 gives 35 before the clamp and snap.
      row.adjust = [m, package, feature, option, lo, hi, step, current](int dir) {
        launcher_ui_set_int_option_action(m, package.c_str(), feature.c_str(), option.c_str(), current, step, lo, hi,
                                          dir);
      };
      break;
    }
    default:
      // Rows built in this file with kind 1 carry press, those that leave kind alone carry adjust,
      // and the facts row with kind 2 carries neither. Any option type other than 0, 1 and 2 is
      // edited as text.
      row.kind = 1;
      row.press = launcher_ui_edit_option_value_action(f.package_id, f.id, o.id, row.label.c_str(), o.value);
      break;
  }
  return row;
}

LauncherSettingRow resource_row(LauncherModel* m, const ValethLauncherCModFeature& f,
                                const ValethLauncherCModResource& r) {
  LauncherSettingRow row;
  row.kind = 1;
  row.label = std::string(r.name[0] ? r.name : r.id) + "\xE2\x80\xA6";
  row.value = r.path[0] ? launcher_ui_mod_file_name(r.path) : tr("Not selected");
  row.help = r.description;
  // The status goes on a line of its own below the description; without a description it stands
  // alone, with no leading line break.
  if (r.status[0]) row.help += std::string(row.help.empty() ? "" : "\n") + r.status;
  // Copies the whole feature and resource into the closure, as r is a loop local of the caller and
  // the pick happens after that loop has ended.
  row.press = [m, f, r] { launcher_ui_mod_resource_pick(m, f, r); };
  return row;
}

// Appends the switch first, then options, resources, removal and the camera shortcut. It reads
// m->mod_provider untested, which holds because launcher_ui_mod_feature_details returns early
// without one.
void feature_rows(LauncherModel* m, const ValethLauncherCModFeature& f, std::vector<LauncherSettingRow>& out) {
  const ValethLauncherCModProvider* p = m->mod_provider;
  const std::string package = f.package_id, feature = f.id;

  LauncherSettingRow on;
  on.label = tr("Enabled");
  on.value = tr(f.enabled ? "On" : "Off");
  // Blocking locks the switch only while the feature is off. A blocked feature that is already on
  // keeps a working switch, so the user can still turn it off.
  if (f.blocked && !f.enabled) {
    on.disabled = true;
    on.help = std::string(tr("Unavailable while this is enabled: ")) + f.blocked_by;
  } else {
    on.help = tr("Turn this feature on or off. Changes apply when you press Start.");
  }
  const bool enabled = f.enabled != 0;
  // The state is captured when the row is built, so a row kept after a successful switch would
  // send the same target again. The rows have to be rebuilt to switch back.
  on.adjust = [m, package, feature, enabled](int) {
    launcher_ui_toggle_feature_action(m, package.c_str(), feature.c_str(), enabled);
  };
  out.push_back(std::move(on));

  for (int i = 0; p->feature_option_at && i < int(f.option_count); ++i) {
    ValethLauncherCModOption o{};
    // An option the provider fails to deliver gets no row, and the ones after it are still read.
    if (p->feature_option_at(p->user, f.package_id, f.id, i, &o)) out.push_back(option_row(m, f, o));
  }

  // The setter is required along with the two readers, because picking a path for a resource does
  // nothing without it.
  if (p->resource_count && p->resource_at && p->set_resource_path) {
    const int count = p->resource_count(p->user, f.package_id, f.id);
    for (int i = 0; i < count; ++i) {
      ValethLauncherCModResource r{};
      if (p->resource_at(p->user, f.package_id, f.id, i, &r)) out.push_back(resource_row(m, f, r));
    }
  }

  if (f.texture_pack && p->remove_texture_pack) {
    LauncherSettingRow row;
    row.kind = 1;
    row.label = tr("Remove from list");
    row.help = tr("Forget this texture pack. The folder and its images are kept on disk.");
    row.press = [m, package, feature] {
      launcher_ui_remove_texture_pack_action(m, package.c_str(), feature.c_str());
    };
    out.push_back(std::move(row));
  }

  // Offered only while the feature is on, so switching the feature off drops this row from the
  // next list.
  if (f.camera_input && f.enabled) {
    LauncherSettingRow row;
    row.kind = 1;
    row.label = tr("Review camera bindings\xE2\x80\xA6");
    row.help = tr("The 3D camera controls live on Player 1's button mapping.");
    row.press = launcher_ui_review_camera_action(m);
    out.push_back(std::move(row));
  }
}

void package_rows(LauncherModel* m, const ValethLauncherCModPackage& pkg, std::vector<LauncherSettingRow>& out) {
  const ValethLauncherCModProvider* p = m->mod_provider;
  const std::string id = pkg.id;

  // With a single version there is nothing to step through, so the row is left out. The three
  // callbacks tested are the same ones launcher_ui_mod_version_step needs before it acts.
  if (p->version_count && p->version_at && p->select_package_version && p->version_count(p->user, pkg.id) > 1) {
    LauncherSettingRow row;
    row.label = tr("Version");
    row.value = pkg.version;
    row.help = tr("Switch between the installed versions of this package.");
    row.adjust = [m, id](int step) { launcher_ui_mod_version_step(m, id.c_str(), step); };
    out.push_back(std::move(row));
  }

  // The package as a whole gets a switch only when the provider has no feature operations;
  // otherwise switching is left to the rows of the single features.
  if (!launcher_ui_mod_has_feature_ops(p) && p->set_package_enabled) {
    const bool enabled = pkg.enabled != 0;
    out.push_back(launcher_ui_toggle_row("Enabled", enabled, nullptr, [m, id, enabled](int) {
      launcher_ui_toggle_package_action(m, id.c_str(), enabled);
    }));
  }

  // This row is added for every package and can't be operated. With several versions installed,
  // the list therefore shows "Version" twice: once to step, once as a fact.
  LauncherSettingRow facts;
  facts.kind = 2;
  facts.label = tr("Version");
  facts.value = pkg.version;
  facts.help = pkg.name[0] ? pkg.name : pkg.id;
  if (pkg.source_name[0]) facts.help += std::string("  \xC2\xB7  ") + pkg.source_name;
  out.push_back(std::move(facts));

  if (p->remove_package_version) {
    LauncherSettingRow row;
    row.kind = 1;
    row.label = tr("Uninstall\xE2\x80\xA6");
    // A package that can't be removed keeps its row, greyed out, so that the help text can say why
    // and point to the Features tab.
    row.disabled = !pkg.removable;
    row.help = pkg.removable ? tr("Remove this package from the launcher. Its features stop working on the next start.")
                             : tr("This package ships with the game and cannot be uninstalled. Turn its features "
                                  "off in the Features tab instead.");
    row.press = launcher_ui_uninstall_package_action(pkg.id, pkg.version, pkg.name[0] ? pkg.name : pkg.id);
    out.push_back(std::move(row));
  }
}

}  // namespace

std::vector<LauncherSettingRow> launcher_ui_mod_feature_details(LauncherModel* m, const LauncherModListEntry& item) {
  std::vector<LauncherSettingRow> out;
  // The helpers use the model and its provider without testing them, so both are checked here. A
  // missing one gives an empty list, and so does an entry that is neither a feature nor a package.
  if (!m || !m->mod_provider) return out;
  if (item.kind == LauncherModListEntry::kind_feature) feature_rows(m, item.feature, out);
  else if (item.kind == LauncherModListEntry::kind_package) package_rows(m, item.package, out);
  return out;
}

void launcher_ui_mod_choice_step(LauncherModel* m, const char* package_id, const char* feature_id,
                                 const char* option_id, int choice_count, const std::string& current, int step) {
  const ValethLauncherCModProvider* p = m ? m->mod_provider : nullptr;
  if (!p || choice_count < 1 || !p->feature_option_choice_at) return;
  std::vector<std::string> values;
  for (int i = 0; i < choice_count; ++i) {
    // Choices the provider fails to return are dropped, so the list can be shorter than
    // choice_count. The arithmetic below uses n, the size actually read.
    ValethLauncherCModChoice c{};
    if (p->feature_option_choice_at(p->user, package_id, feature_id, option_id, i, &c)) values.push_back(c.value);
  }
  const int n = int(values.size());
  if (n == 0) return;
  // A current value that isn't among the choices counts as the first one, so a step of 1 then
  // lands on the second.
  int at = 0;
  for (int i = 0; i < n; ++i)
    if (values[size_t(i)] == current) {
      at = i;
      break;
    }
  // In C++ the remainder keeps the sign of the left side, so n is added before the second
  // remainder. With three choices, at 0 and step -1: -1 % 3 is -1, plus 3 is 2, the last choice.
  const int target = ((at + step) % n + n) % n;
  checked(m, p->set_feature_option_value
                 ? p->set_feature_option_value(p->user, package_id, feature_id, option_id,
                                               values[size_t(target)].c_str())
                 : 0);
}

void launcher_ui_mod_version_step(LauncherModel* m, const char* package_id, int step) {
  const ValethLauncherCModProvider* p = m ? m->mod_provider : nullptr;
  if (!p || !p->version_count || !p->version_at || !p->select_package_version) return;
  const int count = p->version_count(p->user, package_id);
  if (count < 1) return;
  std::vector<std::string> versions;
  int at = 0;
  for (int i = 0; i < count; ++i) {
    ValethLauncherCModVersion v{};
    if (!p->version_at(p->user, package_id, i, &v)) continue;
    // Takes the position in versions, not i, because entries that could not be read are skipped.
    // If entry 1 fails and entry 2 is selected, at becomes 1. With none selected it stays 0.
    if (v.selected) at = int(versions.size());
    versions.push_back(v.version);
  }
  const int n = int(versions.size());
  if (n == 0) return;
  // Wraps in both directions like the choice step: with two versions, at 0 and step -1, the result
  // is 1.
  const int target = ((step + at) % n + n) % n;
  launcher_ui_select_version_action(m, package_id, versions[size_t(target)].c_str());
}

bool launcher_ui_mod_resource_is_folder(const ValethLauncherCModResource& r) {
  // The comparison is exact, case included. Any other kind, an empty one too, leads to the file
  // dialog.
  return !strcmp(r.kind, "directory") || !strcmp(r.kind, "folder");
}

std::vector<std::string> launcher_ui_mod_patterns(const char* patterns) {
  std::vector<std::string> out;
  const std::string text = patterns ? patterns : "";
  size_t start = 0;
  // start ends up one past the end of the text, which stops the loop. For "*.bin, *.cue" the first
  // comma is at 5, so start becomes 6; the second piece ends at 12 and start becomes 13, beyond
  // the size of 12.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    size_t a = start, b = end;
    while (a < b && text[a] == ' ') ++a;
    while (b > a && text[b - 1] == ' ') --b;
    // Pieces that are empty or hold only spaces are dropped, so a null text, an empty one and ",,"
    // all give an empty list. Only spaces are trimmed, not tabs.
    if (b > a) out.push_back(text.substr(a, b - a));
    start = end + 1;
  }
  return out;
}

void launcher_ui_mod_resource_pick(LauncherModel* m, const ValethLauncherCModFeature& f,
                                   const ValethLauncherCModResource& r) {
  // Passes the closing sentence of the success message; the picking itself is shared with callers
  // that end it differently.
  launcher_ui_mod_pick_resource_path(m, f, r, "Changes apply on Start.");
}

void launcher_ui_mod_pick_resource_path(LauncherModel* m, const ValethLauncherCModFeature& f,
                                        const ValethLauncherCModResource& r, const char* success_tail) {
  const ValethLauncherCModProvider* p = m ? m->mod_provider : nullptr;
  if (!p || !p->set_resource_path) return;
  char path[1024];
  int picked;
  if (launcher_ui_mod_resource_is_folder(r)) {
    picked = launcher_pick_folder(r.name, path, sizeof path);
  } else {
    const std::vector<std::string> pieces = launcher_ui_mod_patterns(r.patterns);
    // These pointers refer to the strings in pieces, so pieces has to stay alive and unchanged
    // until the dialog returns.
    std::vector<const char*> list;
    for (const std::string& s : pieces) list.push_back(s.c_str());
    picked = launcher_pick_file(r.name, list.empty() ? nullptr : list.data(), int(list.size()), r.filter_name, path,
                                sizeof path);
  }
  // A cancelled or failed dialog leaves both the stored path and the status line untouched.
  if (picked <= 0 || !path[0]) return;
  // The provider decides whether the path is accepted. On a refusal its error stands in the status
  // line, and the "verified" message is not written.
  if (!p->set_resource_path(p->user, f.package_id, f.id, r.id, path)) {
    launcher_ui_mod_error_status(m);
    return;
  }
  snprintf(m->mod_status_text, sizeof m->mod_status_text, "%s verified. %s", r.name, success_tail);
}

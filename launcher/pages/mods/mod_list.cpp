// The themed mods list (see mod_list.h). Nothing survives a call: the
// entries copy the provider's rows of this frame.
#include "launcher/pages/mods/mod_list.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "launcher/core/launcher_entry.h"

// The first key that differs decides: with equal groups, "Fog" comes before "fog" because "F" has
// the smaller byte value. Rows equal on all four keys compare false both ways, which
// std::stable_sort requires of its comparison.
bool launcher_ui_mod_feature_less(const ValethLauncherCModFeature& a, const ValethLauncherCModFeature& b) {
  // strcmp compares as unsigned bytes: plain byte order, case-sensitive.
  if (int c = strcmp(a.group, b.group)) return c < 0;
  if (int c = strcmp(a.name, b.name)) return c < 0;
  if (int c = strcmp(a.package_id, b.package_id)) return c < 0;
  return strcmp(a.id, b.id) < 0;
}

void launcher_ui_mod_sort_features(std::vector<LauncherModFeatureRow>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const LauncherModFeatureRow& a, const LauncherModFeatureRow& b) {
    return launcher_ui_mod_feature_less(a.row, b.row);
  });
}

// Has to hold before feature_list runs, which calls feature_count and feature_at without testing
// them for null.
bool launcher_ui_mod_has_feature_ops(const ValethLauncherCModProvider* p) {
  return p && p->feature_count && p->feature_at && p->feature_option_at && p->enable_feature &&
         p->set_feature_option_value;
}

namespace {

void feature_list(const ValethLauncherCModProvider* p, std::vector<LauncherModListEntry>& out) {
  std::vector<LauncherModFeatureRow> rows;
  const int count = p->feature_count(p->user);
  for (int i = 0; i < count; ++i) {
    // The provider's index is stored with the row because sorting moves the row, and e.index must
    // still name the provider's position.
    LauncherModFeatureRow r{i, {}};
    if (!p->feature_at(p->user, i, &r.row)) continue;
    if (r.row.hidden && !r.row.enabled) continue;  // a hidden feature shows only while on
    rows.push_back(r);
  }
  // Sorting comes before the heading loop, which compares a row only with the heading before it;
  // unsorted rows would open the same group more than once.
  launcher_ui_mod_sort_features(rows);

  // A byte no group text holds, so the first feature always opens a heading.
  std::string previous = "\x01";
  for (const LauncherModFeatureRow& r : rows) {
    // An empty group sorts first and is shown under the "General" label. Groups "", "" and "Video"
    // give that heading, two features, then "Video" and its feature.
    const std::string heading = r.row.group[0] ? r.row.group : launcher_i18n_text("General");
    if (heading != previous) {
      LauncherModListEntry h;
      h.kind = LauncherModListEntry::kind_heading;
      h.text = heading;
      out.push_back(std::move(h));
      previous = heading;
    }
    LauncherModListEntry e;
    e.kind = LauncherModListEntry::kind_feature;
    e.text = r.row.name;
    e.index = r.index;
    e.feature = r.row;
    out.push_back(std::move(e));
  }

  // These two operations are optional and not covered by the feature check, so a provider without
  // them simply gets no notice.
  if (p->failed_package_count && p->failed_package_at) {
    const int failures = p->failed_package_count(p->user);
    if (failures >= 1) {
      char text[96];
      snprintf(text, sizeof text, "%d %s", failures, launcher_i18n_text("package(s) failed to load"));
      LauncherModListEntry e;
      e.kind = LauncherModListEntry::kind_load_failures;
      e.text = text;
      out.push_back(std::move(e));
    }
  }
}

void package_list(const ValethLauncherCModProvider* p, std::vector<LauncherModListEntry>& out) {
  if (!p->package_count || !p->package_at) return;
  const int count = p->package_count(p->user);
  for (int j = 0; j < count; ++j) {
    LauncherModListEntry e;
    // A row the provider cannot deliver is skipped, so an entry's place in the list can differ
    // from j, which e.index keeps.
    if (!p->package_at(p->user, j, &e.package)) continue;
    e.kind = LauncherModListEntry::kind_package;
    e.text = e.package.name[0] ? e.package.name : e.package.id;
    e.index = j;
    out.push_back(std::move(e));
  }
}

}  // namespace

std::vector<LauncherModListEntry> launcher_ui_mod_list_build(const ValethLauncherCModProvider* p, int mode) {
  std::vector<LauncherModListEntry> out;
  if (!p) return out;
  if (mode == 0 && launcher_ui_mod_has_feature_ops(p)) feature_list(p, out);
  else package_list(p, out);
  return out;
}

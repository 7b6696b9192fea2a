// The launcher's mod provider (see launcher_provider.h): the one constant
// table of plain functions over ModRuntimeState and its package manager.
// Queries read the manager and the preview plan; every successful change of
// packages or features clears `launcher_committed` and re-resolves the
// preview, so the launcher always shows the plan its next commit would make.
// Texture packs live in their own registry and leave both alone. Every slot
// runs on the main thread before the guest starts.
#include "mods/runtime/launcher_provider.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <climits>
#include <cstdio>

#include "launcher/core/launcher_mod_provider.h"
#include "mods/runtime/hd/texture_pack_registry.h"
#include "mods/runtime/mod_commit.h"
#include "mods/runtime/mod_state.h"
#include "mods/runtime/plugins.h"
#include "mods/runtime/native/native_session.h"

namespace fs = std::filesystem;

namespace CorvaneV4 {

namespace {

// Packages under this id stay out of listed_packages() and listed(), so the package, feature,
// option and resource queries built on those two do not show them. The version queries and the
// change slots hand an id straight to the manager and do not test for this one.
constexpr const char* kPgxpPackage = "psx.enhancement.pgxp";
// Texture pack rows carry this id where a catalogue package would have its own. enable_feature and
// remove_texture_pack compare against it before they pass the second id, the pack's, to the
// texture pack registry.
constexpr const char* kTexturePackPackage = "psx.hd-texture-packs";

// N is deduced from the array type, so a row field that turned into a pointer would fail to
// compile instead of being copied with a wrong bound.
template <size_t N>
void copy(char (&field)[N], const std::string& text) {
  mod_copy_text(field, N, text.c_str());
}

ModPackageManager& manager() { return mod_runtime_state().manager; }

// The package ids the launcher lists, in key order, with their selected versions.
std::vector<const ModPackage*> listed_packages() {
  // The entries point at packages the manager owns. Callers use the list within one call and build
  // it again the next time, so it must not be kept across an install, a scan or a removal.
  std::vector<const ModPackage*> out;
  const ModPackageManager& m = manager();
  for (const auto& [id, versions] : m.catalogue) {
    (void)versions;
    if (id == kPgxpPackage) continue;
    // An id without a selected version gives null and takes no place in the list, so the list can
    // be shorter than the catalogue.
    if (const ModPackage* p = m.selected_package(id)) out.push_back(p);
  }
  return out;
}

// Looks a package up by the same rule as listed_packages(): a null id and the hidden package both
// give null, which callers treat as an unknown package.
const ModPackage* listed(const char* id) {
  if (!id || id == std::string(kPgxpPackage)) return nullptr;
  return manager().selected_package(id);
}

// A package has no switch of its own here: one enabled feature makes it count as enabled. A
// package without features therefore reads as off.
bool package_enabled(const ModPackage& p) {
  for (const ModFeature& f : p.features)
    if (manager().feature_enabled(p.id, f.id)) return true;
  return false;
}

template <typename Row>
void fill_links(Row& row, const ModPackage& p) {
  // Links beyond the row's fixed array are left out, and link_count gives the number copied rather
  // than the number the package has, so a reader stays inside the array.
  const size_t n = std::min<size_t>(p.author_links.size(), VALETH_MOD_LINKS);
  for (size_t i = 0; i < n; ++i) {
    copy(row.links[i].label, p.author_links[i].name);
    copy(row.links[i].url, p.author_links[i].url);
  }
  row.link_count = uint32_t(n);
}

// The common ending of a change: the preview follows, the commit is stale.
int changed(bool ok, std::string& error) {
  ModRuntimeState& s = mod_runtime_state();
  // A failed change returns before the flag and the preview are touched, so an earlier launcher
  // commit still stands.
  if (!ok) {
    s.last_error = error;
    return 0;
  }
  // While this flag is set, commit() returns early for the same disc. Leaving it set after a
  // change would keep the old plan in force.
  s.launcher_committed = false;
  // Resolving needs the digests that belong to the current disc, so without a disc path the
  // preview is blank.
  s.preview = s.disc_path.empty() ? ModResolution{} : s.manager.resolve(s.game_id, s.exe_sha256, s.disc_sha256);
  s.last_error.clear();
  return 1;
}

// The texture pack counterpart of changed(): it records the error text in the same place but keeps
// launcher_committed and the preview, because the packs are not part of the resolved plan.
int registry_result(bool ok, const std::string& error) {
  ModRuntimeState& s = mod_runtime_state();
  if (ok) s.last_error.clear();
  else s.last_error = error;
  return ok ? 1 : 0;
}

// The option row; `value_of` gives an option's current value by id.
template <typename ValueOf>
void fill_option(ValethLauncherCModOption* row, const ModOption& o, const std::vector<ModOption>& all,
                 ValueOf value_of) {
  *row = {};
  copy(row->id, o.id);
  copy(row->name, o.label);
  copy(row->description, o.description);
  copy(row->group, o.group);
  copy(row->value, value_of(o));
  copy(row->default_value, o.default_value);
  row->type = o.type == ModOptionType::Boolean ? 0 : o.type == ModOptionType::Choice ? 1 : 2;
  row->minimum = o.min;
  row->maximum = o.max;
  row->step = o.step;
  row->choice_count = uint32_t(o.choices.size());
  // The controlling option is looked up within the same feature, since options of different
  // features may share an id. For example, an option whose disabled_by is "auto" is disabled while
  // "auto" currently reads "true"; another value, or no such option, leaves it usable.
  if (!o.disabled_by.empty())
    for (const ModOption& other : all)
      if (other.feature == o.feature && other.id == o.disabled_by) {
        row->disabled = value_of(other) == "true";
        break;
      }
}

// Expects a non-null row, which both callers check first. A bad index returns 0 and leaves the row
// as it was.
int fill_choice(const ModOption* o, int index, ValethLauncherCModChoice* row) {
  if (!o || index < 0 || size_t(index) >= o->choices.size()) return 0;
  *row = {};
  copy(row->value, o->choices[size_t(index)].value);
  copy(row->label, o->choices[size_t(index)].label);
  return 1;
}

// A diagnostic can name two features, and a match on either side counts, so a conflict shows up
// under both of them.
bool names(const ModResolution::Diagnostic& d, const std::string& package, const std::string& feature) {
  return (d.package_id == package && d.feature_id == feature) ||
         (d.other_package_id == package && d.other_feature_id == feature);
}

// The pointers lead into the current preview and last until changed() or a commit replaces it.
// Null arguments give an empty list, which the notice slots report as no notices.
std::vector<const ModResolution::Diagnostic*> notices_of(const char* package, const char* feature) {
  std::vector<const ModResolution::Diagnostic*> out;
  if (!package || !feature) return out;
  for (const ModResolution::Diagnostic& d : mod_runtime_state().preview.diagnostics)
    if (names(d, package, feature)) out.push_back(&d);
  return out;
}

std::vector<const ModResource*> resources_of(const char* package, const char* feature) {
  std::vector<const ModResource*> out;
  const ModPackage* p = listed(package);
  if (!p || !feature) return out;
  for (const ModResource& r : p->resources)
    if (r.feature == feature) out.push_back(&r);
  return out;
}

int feature_total() {
  int n = 0;
  for (const ModPackage* p : listed_packages()) n += int(p->features.size());
  return n;
}

void fill_feature(ValethLauncherCModFeature* row, const ModPackage& p, const ModFeature& f) {
  const ModPackageManager& m = manager();
  copy(row->id, f.id);
  copy(row->package_id, p.id);
  copy(row->version, p.version);
  copy(row->package_name, p.name);
  copy(row->name, f.name);
  copy(row->author, f.author.empty() ? p.author : f.author);
  fill_links(*row, p);
  copy(row->description, f.description);
  copy(row->source_name, p.source_name);
  copy(row->source_url, p.source_url);
  copy(row->group, f.group);
  row->enabled = m.feature_enabled(p.id, f.id);
  // This adds to the count already in the row, so the caller has to clear the row before calling.
  for (const ModOption& o : p.options) row->option_count += o.feature == f.id;
  const std::string blocker = m.conflict_blocker(p.id);
  copy(row->blocked_by, blocker);
  // Only a feature that is off is reported as blocked; one that is on keeps blocked_by as
  // information and stays free to be switched off.
  row->blocked = !row->enabled && !blocker.empty();
  row->hidden = f.hidden;
  row->channel = uint32_t(f.channel);
  const std::vector<const ModResolution::Diagnostic*> notices = notices_of(p.id.c_str(), f.id.c_str());
  // The row has space for one note. The first diagnostic of the preview wins, and the blocker text
  // is used only when there is none; feature_notice_at gives the full list.
  if (!notices.empty()) {
    row->note_is_warning = 1;
    copy(row->note, notices.front()->message);
  } else if (row->blocked) {
    copy(row->note, "Unavailable while " + blocker + " is enabled.");
  }
}

void fill_texture_pack(ValethLauncherCModFeature* row, const HdTexturePackEntry& e) {
  copy(row->id, e.id);
  copy(row->package_id, kTexturePackPackage);
  copy(row->package_name, "Texture Packs");
  copy(row->group, "Texture Packs");
  copy(row->name, e.name);
  copy(row->description, "Replaces the game's textures with the images in this folder.");
  copy(row->pack_path, e.path);
  row->texture_pack = 1;
  // The 64-bit count is limited before it is narrowed, so a huge folder reads as 2147483647
  // instead of wrapping to a small number.
  row->image_count = uint32_t(std::min<uint64_t>(e.texture_count, INT32_MAX));
  row->enabled = e.enabled;
  if (!e.status.empty()) {
    row->note_is_warning = 1;
    copy(row->note, e.status);
  }
}

int install(const char* path, const std::string& trusted) {
  std::string error, id, version;
  if (!path) return 0;
  ModPackageManager& m = manager();
  // The order matters: the archive must be in place before the scan can find it, and the version
  // must be in the catalogue before it can be selected. The first failing step stops the chain and
  // its text is what changed() records.
  const bool ok = m.install_archive(path, &id, &version, &error, trusted) && m.scan(&error) &&
                  m.select_version(id, version, &error);
  return changed(ok, error);
}

// The slots.

int package_count(void*) { return int(listed_packages().size()); }

int package_at(void*, int index, ValethLauncherCModPackage* row) {
  // The index refers to a list built afresh on each call, so a caller walking the packages must
  // start again after a change.
  const std::vector<const ModPackage*> list = listed_packages();
  if (!row || index < 0 || size_t(index) >= list.size()) return 0;
  const ModPackage& p = *list[size_t(index)];
  *row = {};
  copy(row->id, p.id);
  copy(row->version, p.version);
  copy(row->name, p.name);
  copy(row->author, p.author);
  fill_links(*row, p);
  copy(row->description, p.description);
  copy(row->license, p.license);
  copy(row->source_name, p.source_name);
  copy(row->source_url, p.source_url);
  row->enabled = package_enabled(p);
  row->option_count = uint32_t(p.options.size());
  // Only installed packages can be removed, and only while none of their features is on.
  row->removable = !row->enabled && p.origin == ModPackageOrigin::Installed;
  return 1;
}

int package_option_at(void*, const char* package, int index, ValethLauncherCModOption* row) {
  const ModPackage* p = listed(package);
  if (!p || !row || index < 0 || size_t(index) >= p->options.size()) return 0;
  const ModSelection& sel = manager().effective_selection(p->id);
  fill_option(row, p->options[size_t(index)], p->options, [&](const ModOption& o) {
    // An option the selection holds no value for shows its default. The same lookup serves the
    // controlling option that fill_option checks for disabled_by.
    const auto it = sel.values.find(o.id);
    return it != sel.values.end() ? it->second : o.default_value;
  });
  return 1;
}

int package_option_choice_at(void*, const char* package, const char* option, int index,
                             ValethLauncherCModChoice* row) {
  const ModPackage* p = listed(package);
  if (!p || !option || !row) return 0;
  for (const ModOption& o : p->options)
    if (o.id == option) return fill_choice(&o, index, row);
  return 0;
}

int version_count(void*, const char* package) {
  if (!package) return 0;
  const auto it = manager().catalogue.find(package);
  return it == manager().catalogue.end() ? 0 : int(it->second.size());
}

int version_at(void*, const char* package, int index, ValethLauncherCModVersion* row) {
  if (!package || !row || index < 0) return 0;
  const ModPackageManager& m = manager();
  const auto it = m.catalogue.find(package);
  if (it == m.catalogue.end() || size_t(index) >= it->second.size()) return 0;
  auto v = it->second.begin();
  // The index was checked against the number of versions above, so this cannot step past the end.
  std::advance(v, index);
  const ModPackage* selected = m.selected_package(package);
  *row = {};
  copy(row->version, v->first);
  row->selected = selected && selected->version == v->first;
  const bool installed = v->second.origin == ModPackageOrigin::Installed;
  // An installed version that is not selected can be removed even while the package is enabled,
  // because another version is the one in use. The selected version has to be switched off first.
  row->removable = row->selected ? installed && !package_enabled(*selected) : installed;
  return 1;
}

int install_package(void*, const char* path) { return install(path, std::string()); }

int remove_package_version(void*, const char* package, const char* version) {
  if (!package || !version) return 0;
  std::string error;
  // changed() takes the text by reference, so it sees what the manager wrote although the call and
  // the text are arguments of the same expression.
  return changed(manager().remove_version(package, version, &error), error);
}

int set_package_enabled(void*, const char* package, int enabled) {
  if (!package) return 0;
  std::string error;
  return changed(manager().set_enabled(package, enabled != 0, &error), error);
}

int select_package_version(void*, const char* package, const char* version) {
  if (!package || !version) return 0;
  std::string error;
  return changed(manager().select_version(package, version, &error), error);
}

int set_package_option(void*, const char* package, const char* option, const char* value) {
  if (!package || !option || !value) return 0;
  std::string error;
  return changed(manager().set_option(package, option, value, &error), error);
}

int commit_selection(void*, const char* disc) { return mod_runtime_commit_from_launcher(disc) ? 1 : 0; }

// The pointer belongs to the shared state and goes stale at the next change of last_error, so a
// caller that wants to keep the text has to copy it before using another slot.
const char* last_error_text(void*) { return mod_runtime_state().last_error.c_str(); }

int feature_count(void*) { return feature_total() + int(hd_texture_packs().size()); }

int feature_at(void*, int index, ValethLauncherCModFeature* row) {
  if (!row || index < 0) return 0;
  // Features of all listed packages come first, then the texture packs, matching the sum
  // feature_count reports. With packages of 2 and 3 features, index 4 becomes 4 - 2 = 2, the third
  // feature of the second package, and index 5 becomes 0, the first texture pack.
  int i = index;
  for (const ModPackage* p : listed_packages()) {
    if (size_t(i) < p->features.size()) {
      *row = {};
      fill_feature(row, *p, p->features[size_t(i)]);
      return 1;
    }
    i -= int(p->features.size());
  }
  if (size_t(i) >= hd_texture_packs().size()) return 0;
  *row = {};
  fill_texture_pack(row, hd_texture_packs()[size_t(i)]);
  return 1;
}

int feature_option_at(void*, const char* package, const char* feature, int index, ValethLauncherCModOption* row) {
  const ModPackage* p = listed(package);
  if (!p || !feature || !row || index < 0) return 0;
  int i = index;
  for (const ModOption& o : p->options) {
    // The countdown runs only for options of the asked feature, because the first test
    // short-circuits. For index 1 the first match lowers i to 0 and is passed over, and the second
    // match is taken.
    if (o.feature != feature || i-- > 0) continue;
    fill_option(row, o, p->options,
                [&](const ModOption& x) { return manager().feature_option_value(p->id, feature, x.id); });
    return 1;
  }
  return 0;
}

int feature_option_choice_at(void*, const char* package, const char* feature, const char* option, int index,
                             ValethLauncherCModChoice* row) {
  const ModPackage* p = listed(package);
  if (!p || !feature || !option || !row) return 0;
  for (const ModOption& o : p->options)
    if (o.feature == feature && o.id == option) return fill_choice(&o, index, row);
  return 0;
}

// A legacy feature is switched and configured through its whole package. An unknown feature gives
// false, so the call goes to the per-feature functions and the manager decides the answer.
bool is_legacy_feature(const char* package, const char* feature) {
  const ModFeature* f = manager().selected_feature(package, feature);
  return f && f->legacy;
}

int enable_feature(void*, const char* package, const char* feature, int enabled) {
  if (!package || !feature) return 0;
  std::string error;
  // Texture packs are not in the catalogue, so this test has to come before the manager is asked
  // about the feature.
  if (package == std::string(kTexturePackPackage))
    return registry_result(hd_texture_packs_set_enabled(feature, enabled != 0, &error), error);
  ModPackageManager& m = manager();
  const bool ok = is_legacy_feature(package, feature) ? m.set_enabled(package, enabled != 0, &error)
                                                      : m.set_feature_enabled(package, feature, enabled != 0, &error);
  return changed(ok, error);
}

int set_feature_option_value(void*, const char* package, const char* feature, const char* option,
                             const char* value) {
  if (!package || !feature || !option || !value) return 0;
  std::string error;
  ModPackageManager& m = manager();
  const bool ok = is_legacy_feature(package, feature) ? m.set_option(package, option, value, &error)
                                                      : m.set_feature_option(package, feature, option, value, &error);
  return changed(ok, error);
}

int feature_notice_count(void*, const char* package, const char* feature) {
  return int(notices_of(package, feature).size());
}

int feature_notice_at(void*, const char* package, const char* feature, int index, ValethLauncherCModNotice* row) {
  const std::vector<const ModResolution::Diagnostic*> list = notices_of(package, feature);
  // A null package or feature has already produced an empty list, so the index test also keeps the
  // string comparisons below from seeing a null pointer.
  if (!row || index < 0 || size_t(index) >= list.size()) return 0;
  const ModResolution::Diagnostic& d = *list[size_t(index)];
  *row = {};
  row->severity = 2;
  copy(row->subject, d.subject);
  copy(row->message, d.message);
  // The row names the other side of the conflict. If a diagnostic links A/x with B/y, asking for
  // B/y returns A/x and asking for A/x returns B/y.
  const bool first_is_asked = d.package_id == package && d.feature_id == feature;
  copy(row->package_id, first_is_asked ? d.other_package_id : d.package_id);
  copy(row->feature_id, first_is_asked ? d.other_feature_id : d.feature_id);
  return 1;
}

int clear_mods_for_netplay(void*) {
  std::string error;
  if (mod_runtime_clear_for_netplay(&error)) return 1;
  mod_runtime_state().last_error = error;
  return 0;
}

int resource_count(void*, const char* package, const char* feature) {
  return int(resources_of(package, feature).size());
}

int resource_at(void*, const char* package, const char* feature, int index, ValethLauncherCModResource* row) {
  const std::vector<const ModResource*> list = resources_of(package, feature);
  if (!row || index < 0 || size_t(index) >= list.size()) return 0;
  const ModResource& r = *list[size_t(index)];
  *row = {};
  copy(row->id, r.id);
  copy(row->name, r.label);
  copy(row->description, r.description);
  copy(row->patterns, r.file_patterns);
  copy(row->filter_name, r.file_description);
  copy(row->kind, r.format);
  row->required = r.required;
  const fs::path path = manager().feature_resource_path(package, feature, r.id);
  copy(row->path, path.string());
  std::error_code ec;
  const bool wants_folder = r.format == "directory" || r.format == "folder";
  // The error_code overloads turn an unreadable path into "not valid" instead of an exception
  // crossing into the launcher. The status text below relies on this result, so valid has to be
  // set first.
  row->valid = !path.empty() && (wants_folder ? fs::is_directory(path, ec) : fs::is_regular_file(path, ec));
  copy(row->status, path.empty() ? "Not selected" : row->valid ? "Selected" : "Selected path is missing");
  return 1;
}

int set_resource_path(void*, const char* package, const char* feature, const char* resource, const char* path) {
  if (!package || !feature || !resource || !path) return 0;
  std::string error;
  return changed(manager().set_feature_resource_path(package, feature, resource, path, &error), error);
}

int add_texture_pack(void*, const char* folder) {
  // Unlike most slots, which return 0 on a null argument and leave last_error alone, the two
  // texture pack slots record a text the launcher can show.
  if (!folder) return registry_result(false, "no folder selected");
  std::string error;
  return registry_result(hd_texture_packs_add(folder, nullptr, &error), error);
}

int remove_texture_pack(void*, const char* package, const char* pack) {
  if (!package || package != std::string(kTexturePackPackage) || !pack)
    return registry_result(false, "not a texture pack");
  std::string error;
  // The removal runs in its own statement because the conditional below copies the error text,
  // which must be written by then.
  const bool ok = hd_texture_packs_remove(pack, &error);
  return registry_result(ok, ok || !error.empty() ? error : "not a texture pack");
}

int inspect_package(void*, const char* path, ValethLauncherCModInspection* row) {
  if (!path || !row) return 0;
  ModArchiveInspection found;
  ModRuntimeState& s = mod_runtime_state();
  // The manager writes its error straight into last_error. Inspecting changes no package, so the
  // preview and the launcher flag stay as they are, and the row is filled only on success.
  if (!s.manager.inspect_archive(path, found, &s.last_error)) return 0;
  *row = {};
  row->native_code = found.has_native_code;
  copy(row->name, found.name);
  copy(row->author, found.author);
  copy(row->id, found.id);
  copy(row->version, found.version);
  copy(row->sha256, found.archive_sha256);
  return 1;
}

// The player trusted the archive they were shown: the package manager
// refuses one that no longer has that digest (replaced after the prompt)
// whatever it holds, on the same read that installs it.
int install_trusted_package(void*, const char* path, const char* sha256) {
  if (!path || !sha256) return 0;
  return install(path, sha256);
}

// The entries are matched by position, so they must follow the order in which the struct declares
// them. Neighbouring slots with the same signature could be swapped without a compile error.
constexpr ValethLauncherCModProvider kProvider = {
    nullptr,
    package_count,
    package_at,
    package_option_at,
    package_option_choice_at,
    version_count,
    version_at,
    install_package,
    remove_package_version,
    set_package_enabled,
    select_package_version,
    set_package_option,
    commit_selection,
    last_error_text,
    feature_count,
    feature_at,
    feature_option_at,
    feature_option_choice_at,
    enable_feature,
    set_feature_option_value,
    feature_notice_count,
    feature_notice_at,
    nullptr,  // the launcher's own package file extension
    nullptr,  // and file-type label
    clear_mods_for_netplay,
    resource_count,
    resource_at,
    set_resource_path,
    nullptr,  // failed packages are reported at start-up
    nullptr,
    add_texture_pack,
    remove_texture_pack,
    inspect_package,
    install_trusted_package,
    1,
};

}  // namespace

// The table has static storage and holds no state of its own, so the pointer stays valid for the
// whole run and nobody frees it.
const ValethLauncherCModProvider* mod_runtime_launcher_provider() { return &kProvider; }

// A netplay run is vanilla: no plan, no module, no texture pack, whatever a
// launcher commit put in force before.
bool mod_runtime_clear_for_netplay(std::string* error) {
  // The native session and the toggles are reset even when the runtime was not initialised; only
  // the steps that concern a plan depend on that.
  mod_native_reset();
  mod_runtime_reset_toggles();
  ModRuntimeState& s = mod_runtime_state();
  if (error) error->clear();
  if (!s.initialized) return true;
  mod_runtime_drop_plan(s);
  hd_texture_packs_deactivate();
  std::printf("corvane: mods cleared for netplay (vanilla session)\n");
  return true;
}

}  // namespace CorvaneV4

// The launcher's mod provider over a mods root the test writes: each slot
// called as the launcher calls it, the common rules of changes, installing
// from archives, texture packs as feature rows, and the netplay clearing.
#include "launcher/core/launcher_mod_provider.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "config/temp_dir.h"
#include "mods/runtime/hd/hd_runtime.h"
#include "mods/runtime/hd/texture_pack_registry.h"
#include "mods/runtime/mod_host.h"
#include "mods/runtime/mod_state.h"

namespace {

namespace fs = std::filesystem;
using namespace CorvaneV4;

// Folder with the ready-made archives that the install test opens, given by the build as the macro
// MOD_ZIPS.
const fs::path kZips = MOD_ZIPS;

// Builds n author_link tables labelled L0, L1 and so on, each with a URL ending in its own number,
// so a test can tell which link landed in which place of a row.
std::string links(int n) {
  std::string text;
  for (int i = 0; i < n; ++i)
    text += "[[author_link]]\nname = \"L" + std::to_string(i) + "\"\nurl = \"https://example.org/" +
            std::to_string(i) + "\"\n";
  return text;
}

// Manifest of the main test package, where only the version varies. The order of the tables
// matters, because the tests address features, options and resources by index: "fast" and "level"
// belong to "main", "mode" belongs to "secret". It asks for ten links so that the cut to eight
// shows in the rows, and it names "delta" as a conflict so that delta's feature gets blocked.
std::string gamma(const std::string& version) {
  return "format_version = 9\nid = \"gamma\"\nversion = \"" + version +
         "\"\nname = \"Gamma\"\nauthor = \"Ren\"\nsource_name = \"Src\"\nconflicts = [\"delta\"]\n" + links(10) +
         "[[target]]\ngame_id = \"orvandale\"\n"
         "[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
         "[[feature]]\nid = \"secret\"\nname = \"Secret\"\nauthor = \"Ash\"\nhidden = true\nchannel = \"developer\"\n"
         "[[option]]\nfeature = \"main\"\nid = \"fast\"\nlabel = \"Fast\"\ntype = \"boolean\"\ndefault = \"true\"\n"
         "[[option]]\nfeature = \"main\"\nid = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\nmin = 0\nmax = 9\n"
         "step = 3\ndefault = 3\ndisabled_by = \"fast\"\n"
         "[[option]]\nfeature = \"secret\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\ndefault = \"wide\"\n"
         "[[option.choice]]\nvalue = \"narrow\"\nlabel = \"Narrow\"\n[[option.choice]]\nvalue = \"wide\"\nlabel = \"Wide\"\n"
         "[[resource]]\nfeature = \"main\"\nid = \"font\"\nlabel = \"Font\"\nfile_patterns = \"*.sf2\"\n"
         "[[resource]]\nfeature = \"main\"\nid = \"shots\"\nlabel = \"Shots\"\nformat = \"directory\"\nrequired = true\n";
}

// Neither conflicts nor default_enabled is given here, so the block the tests see on this package
// comes from gamma's side alone.
const char* kDelta =
    "format_version = 9\nid = \"delta\"\nversion = \"1.0.0\"\nname = \"Delta\"\n"
    "[[target]]\ngame_id = \"orvandale\"\n[[feature]]\nid = \"d\"\nname = \"D\"\n";
// Targets any game through "*", so its absence from the package rows can't be put down to a game
// mismatch.
const char* kPgxp =
    "format_version = 9\nid = \"psx.enhancement.pgxp\"\nversion = \"1.0.0\"\nname = \"PGXP\"\n"
    "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"pgxp\"\nname = \"PGXP\"\n";

// A mods root on disk with the runtime initialized over it. The runtime state is global and
// nothing here resets it, so it outlives the object until the next Root initializes it again.
struct Root {
  TempDir dir;
  // Built from dir, so it must stay declared after it: members are initialized in the order of
  // declaration.
  fs::path mods = dir / "mods";
  const ValethLauncherCModProvider* p = mod_runtime_launcher_provider();

  // With only_pgxp the root holds nothing but the bundled PGXP package and no state.toml.
  // Otherwise gamma is installed in two versions and delta is bundled beside it, while the state
  // file enables gamma 1.0.0 and says nothing of delta.
  explicit Root(bool only_pgxp = false) {
    dir.write("mods/bundled/psx.enhancement.pgxp/1.0.0/manifest.toml", kPgxp);
    if (!only_pgxp) {
      dir.write("mods/installed/gamma/1.0.0/manifest.toml", gamma("1.0.0"));
      dir.write("mods/installed/gamma/0.9.0/manifest.toml", gamma("0.9.0"));
      dir.write("mods/bundled/delta/1.0.0/manifest.toml", kDelta);
      dir.write("mods/state.toml",
                "format_version = 2\n\n[[package]]\nid = \"gamma\"\nversion = \"1.0.0\"\nenabled = true\n");
    }
    std::string error;
    // Whatever the start prints to stderr is a failure here, since the manifests above are meant
    // to be read without complaint. The capture ends before the checks, so their own output isn't
    // swallowed.
    testing::internal::CaptureStderr();
    const bool ok = mod_runtime_initialize(mods, "orvandale", 0x80010000, "", &error);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");
    EXPECT_TRUE(ok) << error;
  }
  // Makes a folder that passes as a texture pack and returns its path by value. Callers take
  // c_str() of the returned temporary inside the call, which keeps it alive until that call is
  // over.
  std::string pack(const std::string& name) {
    const fs::path folder = dir / name;
    dir.write(name + "/00000001-00000002.png", "x");  // the probe looks at names only
    return folder.string();
  }
};

TEST(LauncherProvider, TableShape) {
  const ValethLauncherCModProvider* p = mod_runtime_launcher_provider();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->user, nullptr);
  EXPECT_EQ(p->abi_version, 1u);
  EXPECT_EQ(p->package_file_extension, nullptr);
  EXPECT_EQ(p->package_file_label, nullptr);
  EXPECT_EQ(p->failed_package_count, nullptr);
  EXPECT_EQ(p->failed_package_at, nullptr);
  // Reads the function pointers as one array that begins at package_count. This holds only while
  // the slots lie next to each other in the struct with nothing but pointers between them.
  const void* const* slots = reinterpret_cast<const void* const*>(&p->package_count);
  for (int i = 0; i < VALETH_MOD_PROVIDER_SLOTS; ++i) {
    // Indexes count from 0 while the message counts from 1, so index 21 is reported as slot 22. A
    // slot inserted before these would shift all four numbers.
    const bool null_slot = i == 21 || i == 22 || i == 27 || i == 28;
    EXPECT_EQ(slots[i] == nullptr, null_slot) << "slot " << i + 1;
  }
}

// PGXP counts neither as a package nor as a feature, so the single feature row left is the texture
// pack, which has a package id but no package row.
TEST(LauncherProvider, OnlyPgxpInstalled) {
  Root r(true);
  std::string error;
  // The pack registry is separate from the runtime state and is global too. Loading it from this
  // new root drops the packs of earlier tests before one is added.
  hd_texture_packs_load(r.mods);
  ASSERT_EQ(r.p->add_texture_pack(nullptr, r.pack("tp").c_str()), 1) << r.p->last_error_text(nullptr);
  EXPECT_EQ(r.p->package_count(nullptr), 0);
  EXPECT_EQ(r.p->feature_count(nullptr), 1);
  ValethLauncherCModFeature f;
  ASSERT_EQ(r.p->feature_at(nullptr, 0, &f), 1);
  EXPECT_STREQ(f.package_id, "psx.hd-texture-packs");
}

TEST(LauncherProvider, PackageAndVersionRows) {
  Root r;
  ASSERT_EQ(r.p->package_count(nullptr), 2);  // delta, gamma; not PGXP
  ValethLauncherCModPackage row;
  // Fills the row with a known byte, so that a refused call which still wrote to it would be
  // noticed.
  memset(&row, 0x5A, sizeof row);
  EXPECT_EQ(r.p->package_at(nullptr, 2, &row), 0);
  EXPECT_EQ(uint8_t(row.id[0]), 0x5Au);  // untouched
  // A negative index and a null row are refused with 0, the same answer as for an index past the
  // end.
  EXPECT_EQ(r.p->package_at(nullptr, -1, &row), 0);
  EXPECT_EQ(r.p->package_at(nullptr, 0, nullptr), 0);

  ASSERT_EQ(r.p->package_at(nullptr, 1, &row), 1);
  EXPECT_STREQ(row.id, "gamma");
  EXPECT_STREQ(row.version, "1.0.0");
  EXPECT_STREQ(row.name, "Gamma");
  // The manifest has ten links, L0 to L9; the row reports eight, and the last one kept is L7, so
  // the first eight are taken in order.
  EXPECT_EQ(row.link_count, 8u);
  EXPECT_STREQ(row.links[7].label, "L7");
  EXPECT_STREQ(row.links[7].url, "https://example.org/7");
  // Counts the options of both features together: two of "main" and one of "secret".
  EXPECT_EQ(row.option_count, 3u);
  EXPECT_EQ(row.enabled, 1u);
  EXPECT_EQ(row.removable, 0u);
  ASSERT_EQ(r.p->package_at(nullptr, 0, &row), 1);
  EXPECT_STREQ(row.id, "delta");
  EXPECT_EQ(row.enabled, 0u);
  EXPECT_EQ(row.removable, 0u);  // bundled

  // Versions: the selected one of an enabled installed package is not removable, the other is.
  EXPECT_EQ(r.p->version_count(nullptr, "gamma"), 2);
  EXPECT_EQ(r.p->version_count(nullptr, "none"), 0);
  // Versions come in ascending order, so 0.9.0 is at index 0 although it was written to disk after
  // 1.0.0.
  struct Case {
    int index;
    const char* version;
    uint32_t selected, removable;
  } cases[] = {{0, "0.9.0", 0, 1}, {1, "1.0.0", 1, 0}};
  for (const Case& c : cases) {
    ValethLauncherCModVersion v;
    ASSERT_EQ(r.p->version_at(nullptr, "gamma", c.index, &v), 1);
    EXPECT_STREQ(v.version, c.version);
    EXPECT_EQ(v.selected, c.selected) << c.version;
    EXPECT_EQ(v.removable, c.removable) << c.version;
  }
  ValethLauncherCModVersion v;
  EXPECT_EQ(r.p->version_at(nullptr, "gamma", 2, &v), 0);
}

TEST(LauncherProvider, OptionsFeaturesAndResources) {
  Root r;
  ValethLauncherCModOption o;
  // Expected rows in package order, which runs on across features. The type numbers are 0 for
  // boolean, 1 for choice and 2 for integer. An option whose manifest sets no range reports 0 to 0
  // with a step of 1.
  struct OptionCase {
    int index;
    const char *id, *value;
    uint32_t type;
    int64_t min, max, step;
    uint32_t choices, disabled;
  } options[] = {
      {0, "fast", "true", 0, 0, 0, 1, 0, 0},
      {1, "level", "3", 2, 0, 9, 3, 0, 1},  // disabled by "fast" = "true"
      {2, "mode", "wide", 1, 0, 0, 1, 2, 0},
  };
  for (const OptionCase& c : options) {
    ASSERT_EQ(r.p->package_option_at(nullptr, "gamma", c.index, &o), 1);
    EXPECT_STREQ(o.id, c.id);
    EXPECT_STREQ(o.value, c.value) << c.id;
    EXPECT_EQ(o.type, c.type) << c.id;
    EXPECT_EQ(o.minimum, c.min);
    EXPECT_EQ(o.maximum, c.max);
    EXPECT_EQ(o.step, c.step) << c.id;
    EXPECT_EQ(o.choice_count, c.choices);
    EXPECT_EQ(o.disabled, c.disabled) << c.id;
  }
  // Three options exist, so index 3 is the first one past the end.
  EXPECT_EQ(r.p->package_option_at(nullptr, "gamma", 3, &o), 0);
  ValethLauncherCModChoice ch;
  ASSERT_EQ(r.p->package_option_choice_at(nullptr, "gamma", "mode", 1, &ch), 1);
  EXPECT_STREQ(ch.value, "wide");
  EXPECT_STREQ(ch.label, "Wide");
  EXPECT_EQ(r.p->package_option_choice_at(nullptr, "gamma", "mode", 2, &ch), 0);
  // The feature slots number options within the feature: "mode" is index 2 of the package but
  // index 0 of "secret".
  ASSERT_EQ(r.p->feature_option_at(nullptr, "gamma", "secret", 0, &o), 1);
  EXPECT_STREQ(o.id, "mode");
  EXPECT_EQ(r.p->feature_option_at(nullptr, "gamma", "secret", 1, &o), 0);
  ASSERT_EQ(r.p->feature_option_choice_at(nullptr, "gamma", "secret", "mode", 0, &ch), 1);
  EXPECT_STREQ(ch.value, "narrow");
  // "mode" exists, but under "secret"; asked for under "main" it isn't found.
  EXPECT_EQ(r.p->feature_option_choice_at(nullptr, "gamma", "main", "mode", 0, &ch), 0);

  // Features: delta's one (blocked by gamma), gamma's two, then the packs.
  hd_texture_packs_load(r.mods);
  // The folder's name decides the name shown: "Town-texture-replacements" appears as "Town" in the
  // row checked below.
  ASSERT_EQ(r.p->add_texture_pack(nullptr, r.pack("Town-texture-replacements").c_str()), 1);
  // A null folder, as from a cancelled dialog, is refused with its own text and adds no row, which
  // the count of four confirms.
  EXPECT_EQ(r.p->add_texture_pack(nullptr, nullptr), 0);
  EXPECT_STREQ(r.p->last_error_text(nullptr), "no folder selected");
  ASSERT_EQ(r.p->feature_count(nullptr), 4);
  ValethLauncherCModFeature f;
  ASSERT_EQ(r.p->feature_at(nullptr, 0, &f), 1);
  EXPECT_STREQ(f.id, "d");
  EXPECT_EQ(f.enabled, 0u);
  EXPECT_EQ(f.blocked, 1u);
  // The row gives the display name "Gamma" for the user, not the package id "gamma".
  EXPECT_STREQ(f.blocked_by, "Gamma");
  EXPECT_STREQ(f.note, "Unavailable while Gamma is enabled.");
  // Being blocked by a conflict is information, not a warning, so a front end can show the two
  // differently.
  EXPECT_EQ(f.note_is_warning, 0u);
  ASSERT_EQ(r.p->feature_at(nullptr, 2, &f), 1);
  EXPECT_STREQ(f.id, "secret");
  EXPECT_STREQ(f.package_id, "gamma");
  // The feature's own author wins over the package's "Ren". Links and source name, which the
  // feature doesn't set, are taken from the package, and "main" below falls back to "Ren" for its
  // author.
  EXPECT_STREQ(f.author, "Ash");
  EXPECT_EQ(f.link_count, 8u);
  EXPECT_EQ(f.hidden, 1u);
  // The "developer" channel of the manifest arrives as 2.
  EXPECT_EQ(f.channel, 2u);
  EXPECT_EQ(f.option_count, 1u);
  EXPECT_STREQ(f.source_name, "Src");
  ASSERT_EQ(r.p->feature_at(nullptr, 1, &f), 1);
  EXPECT_STREQ(f.author, "Ren");
  EXPECT_EQ(f.enabled, 1u);
  EXPECT_EQ(f.blocked, 0u);
  ASSERT_EQ(r.p->feature_at(nullptr, 3, &f), 1);
  // Texture packs come after the features of packages and share one fixed package id, by which the
  // change slots recognize them.
  EXPECT_STREQ(f.package_id, "psx.hd-texture-packs");
  EXPECT_STREQ(f.package_name, "Texture Packs");
  EXPECT_STREQ(f.group, "Texture Packs");
  EXPECT_STREQ(f.name, "Town");
  EXPECT_STREQ(f.description, "Replaces the game's textures with the images in this folder.");
  EXPECT_EQ(f.texture_pack, 1u);
  EXPECT_EQ(f.image_count, 1u);
  EXPECT_EQ(f.enabled, 1u);
  EXPECT_EQ(r.p->feature_at(nullptr, 4, &f), 0);

  // Resources: nothing chosen, a regular file where a folder is wanted, a file.
  EXPECT_EQ(r.p->resource_count(nullptr, "gamma", "main"), 2);
  EXPECT_EQ(r.p->resource_count(nullptr, "gamma", "secret"), 0);
  const fs::path file = r.dir.write("font.sf2", "x");
  ValethLauncherCModResource res;
  ASSERT_EQ(r.p->resource_at(nullptr, "gamma", "main", 1, &res), 1);
  EXPECT_STREQ(res.status, "Not selected");
  EXPECT_EQ(res.required, 1u);
  EXPECT_STREQ(res.kind, "directory");
  // The font resource sets no format in the manifest and takes a regular file, while "shots" asks
  // for a directory.
  ASSERT_EQ(r.p->set_resource_path(nullptr, "gamma", "main", "font", file.c_str()), 1)
      << r.p->last_error_text(nullptr);
  ASSERT_EQ(r.p->resource_at(nullptr, "gamma", "main", 0, &res), 1);
  EXPECT_STREQ(res.path, file.c_str());
  EXPECT_STREQ(res.status, "Selected");
  EXPECT_EQ(res.valid, 1u);
  EXPECT_STREQ(res.patterns, "*.sf2");
  // The folder resource's path is a file after the choice.
  const fs::path shots = r.dir / "shots";
  // The folder exists when it is chosen and is swapped for a file afterwards with no further call
  // to the provider. The row must still turn invalid, so the path has to be checked when the row
  // is read, not just when it is set.
  fs::create_directory(shots);
  ASSERT_EQ(r.p->set_resource_path(nullptr, "gamma", "main", "shots", shots.c_str()), 1);
  fs::remove(shots);
  r.dir.write("shots", "now a file");
  ASSERT_EQ(r.p->resource_at(nullptr, "gamma", "main", 1, &res), 1);
  EXPECT_STREQ(res.status, "Selected path is missing");
  EXPECT_EQ(res.valid, 0u);
}

TEST(LauncherProvider, ChangesAndCommitFlag) {
  Root r;
  // Refers to the same global state that the provider works on, so the flag can be set here and
  // seen to change after each call.
  ModRuntimeState& s = mod_runtime_state();
  hd_texture_packs_load(r.mods);
  ASSERT_EQ(r.p->add_texture_pack(nullptr, r.pack("tp").c_str()), 1);
  // Pack ids are made by the registry, so the test reads it from there. It is copied because the
  // entry is removed at the end of the test.
  const std::string pack_id = hd_texture_packs()[0].id;

  // A texture pack switch leaves the commit flag alone; a feature switch clears it.
  s.launcher_committed = true;
  ASSERT_EQ(r.p->enable_feature(nullptr, "psx.hd-texture-packs", pack_id.c_str(), 0), 1);
  EXPECT_FALSE(hd_texture_packs()[0].enabled);
  EXPECT_TRUE(s.launcher_committed);
  EXPECT_EQ(r.p->enable_feature(nullptr, "psx.hd-texture-packs", "pack-x", 1), 0);
  EXPECT_STREQ(r.p->last_error_text(nullptr), "unknown texture pack");
  EXPECT_TRUE(s.launcher_committed);
  ASSERT_EQ(r.p->enable_feature(nullptr, "gamma", "secret", 1), 1) << r.p->last_error_text(nullptr);
  EXPECT_FALSE(s.launcher_committed);
  EXPECT_TRUE(s.manager.feature_enabled("gamma", "secret"));
  // A change that succeeds clears the text left by the failure before it, here "unknown texture
  // pack".
  EXPECT_STREQ(r.p->last_error_text(nullptr), "");

  // A refused change keeps the flag and reports the manager's text.
  s.launcher_committed = true;
  // "level" runs from 0 to 9 in steps of 3, so 10 is out of range while 6 is accepted below. It is
  // accepted although "fast" still disables the option, so being disabled doesn't stop a value
  // from being stored.
  EXPECT_EQ(r.p->set_feature_option_value(nullptr, "gamma", "main", "level", "10"), 0);
  EXPECT_STRNE(r.p->last_error_text(nullptr), "");
  EXPECT_TRUE(s.launcher_committed);
  ASSERT_EQ(r.p->set_feature_option_value(nullptr, "gamma", "main", "level", "6"), 1);
  EXPECT_EQ(s.manager.feature_option_value("gamma", "main", "level"), "6");
  // A null version is refused rather than taken as a wish for some default version.
  EXPECT_EQ(r.p->select_package_version(nullptr, "gamma", nullptr), 0);

  // Removing texture packs.
  EXPECT_EQ(r.p->remove_texture_pack(nullptr, "gamma", pack_id.c_str()), 0);
  EXPECT_STREQ(r.p->last_error_text(nullptr), "not a texture pack");
  EXPECT_EQ(r.p->remove_texture_pack(nullptr, "psx.hd-texture-packs", "pack-x"), 0);
  EXPECT_STREQ(r.p->last_error_text(nullptr), "unknown texture pack");
  ASSERT_EQ(r.p->remove_texture_pack(nullptr, "psx.hd-texture-packs", pack_id.c_str()), 1);
  EXPECT_TRUE(hd_texture_packs().empty());
}

TEST(LauncherProvider, InstallingFromArchives) {
  Root r;
  ModRuntimeState& s = mod_runtime_state();
  ValethLauncherCModInspection seen;
  // Inspecting reports what an archive holds without adding it to the catalogue. The digest it
  // returns is what the trusted install must be given later.
  ASSERT_EQ(r.p->inspect_package(nullptr, (kZips / "native.zip").c_str(), &seen), 1) << r.p->last_error_text(nullptr);
  EXPECT_EQ(seen.native_code, 1u);
  EXPECT_STREQ(seen.id, "native-pack");
  EXPECT_STREQ(seen.version, "1.2.0");
  EXPECT_EQ(strlen(seen.sha256), 64u);
  // A failed inspection has to leave the earlier result in place, because seen.sha256 of
  // native.zip is still used for the trusted install below.
  EXPECT_EQ(r.p->inspect_package(nullptr, (r.dir / "none.zip").c_str(), &seen), 0);
  EXPECT_STRNE(r.p->last_error_text(nullptr), "");

  // The plain install refuses an archive with native code and leaves the catalogue unchanged.
  EXPECT_EQ(r.p->install_package(nullptr, (kZips / "native.zip").c_str()), 0);
  EXPECT_EQ(s.manager.catalogue.count("native-pack"), 0u);
  ASSERT_EQ(r.p->install_trusted_package(nullptr, (kZips / "native.zip").c_str(), seen.sha256), 1)
      << r.p->last_error_text(nullptr);
  // A newly installed package is selected at once and written to state.toml without any commit,
  // which the file read below confirms.
  ASSERT_NE(s.manager.selected_package("native-pack"), nullptr);
  EXPECT_EQ(s.manager.effective_selection("native-pack").version, "1.2.0");
  std::ifstream state(r.mods / "state.toml");
  const std::string text((std::istreambuf_iterator<char>(state)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("native-pack"), std::string::npos) << text;

  // Trust is for the archive that was inspected: replaced afterwards by any
  // other archive (here one without native code), it is refused.
  const fs::path swapped = r.dir / "swapped.durodi";
  fs::copy_file(kZips / "native.zip", swapped);
  ASSERT_EQ(r.p->inspect_package(nullptr, swapped.c_str(), &seen), 1);
  fs::copy_file(kZips / "stored.zip", swapped, fs::copy_options::overwrite_existing);
  EXPECT_EQ(r.p->install_trusted_package(nullptr, swapped.c_str(), seen.sha256), 0);
  EXPECT_STREQ(r.p->last_error_text(nullptr),
               "the archive changed after it was inspected; install it again to review it");
  // "alpha" is the package inside stored.zip. The same archive installs without trust below, so
  // the refusal was caused by the changed digest and not by its contents.
  EXPECT_EQ(s.manager.catalogue.count("alpha"), 0u);

  ASSERT_EQ(r.p->install_package(nullptr, (kZips / "stored.zip").c_str()), 1) << r.p->last_error_text(nullptr);
  EXPECT_NE(s.manager.selected_package("alpha"), nullptr);
}

TEST(LauncherProvider, NetplayClearing) {
  Root r;
  ModRuntimeState& s = mod_runtime_state();
  hd_texture_packs_load(r.mods);
  ASSERT_EQ(r.p->add_texture_pack(nullptr, r.pack("tp").c_str()), 1);
  // The texture runtime has to be running first, or the check that clearing stops it would prove
  // nothing.
  ASSERT_TRUE(hd_texture_packs_activate(nullptr));
  ASSERT_TRUE(hd_texture_runtime_active());
  // The flags and the old error are set by hand, so the test needs no disc or real commit to see
  // them cleared.
  s.launcher_committed = s.disc_patches_enabled = s.virtual_disc_active = true;
  s.last_error = "old";
  testing::internal::CaptureStdout();
  ASSERT_EQ(r.p->clear_mods_for_netplay(nullptr), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "corvane: mods cleared for netplay (vanilla session)\n");
  EXPECT_FALSE(hd_texture_runtime_active());
  EXPECT_FALSE(s.launcher_committed || s.disc_patches_enabled || s.virtual_disc_active);
  EXPECT_FALSE(mod_runtime_requires_verified_disc());
  EXPECT_EQ(s.last_error, "");
  // Clearing drops the mods but keeps the game the runtime was initialized for.
  EXPECT_EQ(s.game_id, "orvandale");
}

}  // namespace

// The texture pack registry over pack folders made in a temporary folder:
// ids, names, the saved file, its reading, and activation of the runtime.
#include "mods/runtime/hd/texture_pack_registry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "hd_fixture.h"
#include "mods/runtime/hd/hd_runtime.h"
#include "mods/runtime/mod_commit.h"

using namespace CorvaneV4;
namespace fs = std::filesystem;

namespace {

// The smallest folder the registry accepts as a pack: one 2x2 image named after the key. Packs
// made with the same key collide on purpose in the activation test.
fs::path make_pack(const fs::path& folder, uint32_t key = 1) {
  fs::create_directories(folder);
  hd_write_png(folder / hd_key_name(key, 2), 2, 2, 0);
  return folder;
}

// Binary mode keeps the bytes as written, which the exact comparisons of the saved file need. A
// file that cannot be opened reads as an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string add(const fs::path& folder) {
  std::string id, error;
  EXPECT_TRUE(hd_texture_packs_add(folder.string(), &id, &error)) << error;
  return id;
}

TEST(TexturePackRegistry, NamesAndIds) {
  struct Case {
    std::string path, name;
  } cases[] = {
      {"/p/Town-texture-replacements", "Town"},
      {"/p/Town-TEXTURE-Replacements", "Town"},
      {"/p/Town/[old]", "Town"},
      {"/p/[a]-texture-replacements/[old]", "[a]"},
      {"/-texture-replacements", "/-texture-replacements"},
      {"/p/plain", "plain"},
  };
  // The suffix matches in any letter case. A last folder in brackets gives way to its parent, but
  // just once: "[a]" is kept as a name. Where stripping would leave nothing, the whole path serves
  // as the name.
  for (const Case& c : cases) EXPECT_EQ(hd_texture_pack_display_name(c.path), c.name) << c.path;
  EXPECT_EQ(hd_texture_pack_strip_suffix("-texture-replacements"), "");
  EXPECT_EQ(hd_texture_pack_strip_suffix("texture-replacements"), "texture-replacements");

  // Works on the text alone, since these folders need not exist: "." and doubled slashes vanish,
  // "c/.." cancels out and trailing slashes go, except for the root itself.
  EXPECT_EQ(hd_texture_pack_normalize_path("/a/./b//c/../d///"), "/a/b/d");
  EXPECT_EQ(hd_texture_pack_normalize_path("/"), "/");
  EXPECT_EQ(hd_texture_pack_normalize_path("rel"), (fs::current_path() / "rel").string());
  // FNV-1a over the path bytes from the registry's own start value.
  EXPECT_EQ(hd_texture_pack_id(""), "pack-14650fb0739d0383");
  uint64_t h = 0x14650fb0739d0383ull;
  // The cast keeps a byte above 0x7F from being sign-extended into the upper bits. The xor comes
  // before the multiplication, which wraps at 64 bits.
  for (char c : std::string("/a")) h = (h ^ uint8_t(c)) * 0x100000001b3ull;
  char want[32];
  snprintf(want, sizeof want, "pack-%016llx", (unsigned long long)h);
  EXPECT_EQ(hd_texture_pack_id("/a"), want);
}

TEST(TexturePackRegistry, ListChangesAndTheSavedFile) {
  HdTempDir dir;
  const fs::path mods = dir.path / "mods";
  const fs::path a = make_pack(dir.path / "Town-texture-replacements");
  const fs::path b = make_pack(dir.path / "b");
  // Loading also sets the folder that later changes are saved to. It does not exist yet, which
  // counts as an empty list.
  hd_texture_packs_load(mods);
  EXPECT_TRUE(hd_texture_packs().empty());

  std::string error;
  EXPECT_FALSE(hd_texture_packs_add("", nullptr, &error));
  EXPECT_EQ(error, "no folder selected");
  EXPECT_FALSE(hd_texture_packs_add((dir.path / "none").string(), nullptr, &error));
  EXPECT_EQ(error, "Not a texture pack: not a directory");
  // Refused adds must not touch the disk.
  EXPECT_FALSE(fs::exists(mods / "texture_packs.toml"));

  const std::string ida = add(a);
  EXPECT_EQ(add(a.string() + "/"), ida);  // same normalised path, one entry
  const std::string idb = add(b);
  ASSERT_EQ(hd_texture_packs().size(), 2u);
  const HdTexturePackEntry* e = hd_texture_pack_find(ida);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->name, "Town");
  EXPECT_EQ(e->path, a.string());
  EXPECT_EQ(e->texture_count, 1u);
  EXPECT_EQ(e->status, "");
  EXPECT_EQ(hd_texture_pack_find("pack-0000000000000000"), nullptr);

  // Switched off, then added again: on again, in its place.
  ASSERT_TRUE(hd_texture_packs_set_enabled(ida, false, &error)) << error;
  // The whole text is compared, so the header comment, the key order and the blank lines are part
  // of the format. Entries stand in list order, because the earlier one wins.
  EXPECT_EQ(read_file(mods / "texture_packs.toml"),
            "# HD texture packs registered from the launcher. Earlier entries win.\n"
            "format_version = 1\n"
            "\n[[pack]]\npath = \"" + a.string() + "\"\nenabled = false\n"
            "\n[[pack]]\npath = \"" + b.string() + "\"\nenabled = true\n");
  // Adding a known path switches its entry on again where it stands; moving it to the end would
  // change which pack wins.
  add(a);
  EXPECT_TRUE(hd_texture_packs()[0].enabled);
  EXPECT_EQ(hd_texture_packs()[0].id, ida);

  EXPECT_FALSE(hd_texture_packs_set_enabled("pack-x", true, &error));
  EXPECT_EQ(error, "unknown texture pack");
  EXPECT_FALSE(hd_texture_packs_remove("pack-x", &error));
  EXPECT_EQ(error, "unknown texture pack");

  // A folder that broke after registering stays listed, unusable.
  fs::remove_all(b);
  // The pack was already on. The call still succeeds, and the entry then shows the present state
  // of the folder: no textures and a status text, but still enabled.
  ASSERT_TRUE(hd_texture_packs_set_enabled(idb, true, &error)) << error;
  EXPECT_EQ(hd_texture_pack_find(idb)->status, "not a directory");
  EXPECT_EQ(hd_texture_pack_find(idb)->texture_count, 0u);
  EXPECT_TRUE(hd_texture_pack_find(idb)->enabled);

  ASSERT_TRUE(hd_texture_packs_remove(ida, &error)) << error;
  // Reads the list back from disk, which proves that the removal was saved and that an entry with
  // a missing folder survives a reload.
  hd_texture_packs_load(mods);
  ASSERT_EQ(hd_texture_packs().size(), 1u);
  EXPECT_EQ(hd_texture_packs()[0].id, idb);
  EXPECT_EQ(hd_texture_packs()[0].status, "not a directory");
}

TEST(TexturePackRegistry, ReadingTheFile) {
  HdTempDir dir;
  const fs::path a = make_pack(dir.path / "a");
  const std::string pa = a.string();
  const std::string head = "format_version = 1\n";
  // Faults are treated in two ways. A missing or mistyped "enabled" counts as true and unknown
  // keys are ignored, but a bad path or a wrongly shaped "pack" drops the whole list, including
  // valid tables before it.
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::pair<std::string, bool>> packs;  // path, enabled
  } cases[] = {
      {"no pack key", head, {}},
      {"enabled as a string", head + "[[pack]]\npath = \"" + pa + "\"\nenabled = \"no\"\n", {{pa, true}}},
      {"enabled missing, other keys", head + "[[pack]]\npath = \"" + pa + "/\"\nname = 3\n", {{pa, true}}},
      {"first of a repeated path wins",
       head + "[[pack]]\npath = \"" + pa + "\"\nenabled = false\n[[pack]]\npath = \"" + pa + "\"\n", {{pa, false}}},
      {"missing folder stays listed", head + "[[pack]]\npath = \"/nowhere\"\n", {{"/nowhere", true}}},
      {"table without path", head + "[[pack]]\npath = \"" + pa + "\"\n[[pack]]\nenabled = true\n", {}},
      {"path not a string", head + "[[pack]]\npath = 3\n", {}},
      {"pack not an array", head + "pack = \"x\"\n", {}},
      {"element not a table", head + "pack = [1]\n", {}},
      {"not TOML", "[[pack\n", {}},
  };
  for (const Case& c : cases) {
    const fs::path mods = dir.path / "mods";
    fs::create_directories(mods);
    hd_write_text(mods / "texture_packs.toml", c.text);
    hd_texture_packs_load(mods);
    std::vector<std::pair<std::string, bool>> got;
    for (const HdTexturePackEntry& e : hd_texture_packs()) got.emplace_back(e.path, e.enabled);
    EXPECT_EQ(got, c.packs) << c.what;
  }
  // A list that failed to load is replaced by the next add.
  hd_texture_packs_load(dir.path / "mods");
  // The loop left the text that is not TOML in place, so the list is empty here. The add writes
  // the complete file anew and keeps nothing of the old text.
  add(a);
  EXPECT_EQ(read_file(dir.path / "mods/texture_packs.toml"),
            "# HD texture packs registered from the launcher. Earlier entries win.\nformat_version = 1\n"
            "\n[[pack]]\npath = \"" + pa + "\"\nenabled = true\n");
}

TEST(TexturePackRegistry, AwkwardPathsReadBack) {
  HdTempDir dir;
  const fs::path mods = dir.path / "mods";
  hd_texture_packs_load(mods);
  // The folder name holds a quote, a backslash, a newline and a tab, characters that a TOML string
  // must escape or may treat differently.
  const fs::path odd = make_pack(dir.path / "q\"b\\s\nl\tt");
  const std::string id = add(odd);
  const std::string file = read_file(mods / "texture_packs.toml");
  // Quote, backslash and newline are written as escapes, while the tab stays a raw byte.
  EXPECT_NE(file.find("q\\\"b\\\\s\\nl\tt\"\n"), std::string::npos) << file;
  hd_texture_packs_load(mods);
  ASSERT_EQ(hd_texture_packs().size(), 1u);
  EXPECT_EQ(hd_texture_packs()[0].path, odd.string());
  // The id is a hash of the path, so a single byte changed by writing and reading would give
  // another id.
  EXPECT_EQ(hd_texture_packs()[0].id, id);
  EXPECT_EQ(hd_texture_packs()[0].status, "");
}

TEST(TexturePackRegistry, SaveFailures) {
  HdTempDir dir;
  const fs::path mods = dir.path / "mods";
  const fs::path a = make_pack(dir.path / "a");
  hd_texture_packs_load(mods);
  // The final name is a non-empty folder: the rename fails, the list keeps the pack.
  fs::create_directories(mods / "texture_packs.toml/x");
  std::string error;
  // The list in memory changes before the save, and a failed save does not undo it: the call
  // reports false, yet the pack is listed.
  EXPECT_FALSE(hd_texture_packs_add(a.string(), nullptr, &error));
  // rfind with position 0 tests for a prefix; what follows the colon is left open.
  EXPECT_EQ(error.rfind("cannot replace " + (mods / "texture_packs.toml").string() + ": ", 0), 0u) << error;
  EXPECT_EQ(hd_texture_packs().size(), 1u);
  // The new text goes to the .tmp file first and is then renamed over the old one, so a failed
  // rename leaves the .tmp file behind.
  EXPECT_TRUE(fs::exists(mods / "texture_packs.toml.tmp"));
  // The temporary name is a folder: it cannot be opened.
  fs::remove(mods / "texture_packs.toml.tmp");
  fs::create_directories(mods / "texture_packs.toml.tmp");
  // Removal follows the same rule: the entry is gone from the list although the file could not be
  // written.
  EXPECT_FALSE(hd_texture_packs_remove(hd_texture_packs()[0].id, &error));
  EXPECT_EQ(error, "cannot write " + (mods / "texture_packs.toml.tmp").string());
  EXPECT_TRUE(hd_texture_packs().empty());
}

TEST(TexturePackRegistry, Activation) {
  HdTempDir dir;
  const fs::path mods = dir.path / "mods";
  const fs::path a = make_pack(dir.path / "a", 7);
  const fs::path b = make_pack(dir.path / "b", 7);
  hd_write_png(b / hd_key_name(8, 2), 2, 2, 0);
  hd_texture_packs_load(mods);
  const std::string ida = add(a), idb = add(b);
  // Gives the test a known start, with the runtime inactive, before the generation is read.
  hd_texture_packs_deactivate();

  // The commit activates; the earlier pack wins the key both hold.
  uint32_t gen = hd_texture_runtime_generation();
  ASSERT_TRUE(mod_runtime_commit("", nullptr));
  // One commit must configure the runtime exactly once.
  EXPECT_EQ(hd_texture_runtime_generation(), gen + 1);
  HdTextureLookup found;
  ASSERT_EQ(hd_texture_pack_lookup(hd_texture_runtime_pack(), 7, 2, &found), 1);
  // Both packs hold key 7, so the folder of the path found tells which one won. Key 8, found next,
  // exists just in the second pack and shows that it is in use too.
  EXPECT_EQ(fs::path(found.path).parent_path(), a);
  ASSERT_EQ(hd_texture_pack_lookup(hd_texture_runtime_pack(), 8, 2, &found), 1);

  std::string error;
  ASSERT_TRUE(hd_texture_packs_activate(&error)) << error;  // nothing changed: no reconfiguring
  EXPECT_EQ(hd_texture_runtime_generation(), gen + 1);

  // A broken enabled pack is left out of the roots.
  fs::remove_all(a);
  ASSERT_TRUE(hd_texture_packs_activate(&error)) << error;
  // The list itself is unchanged, but the set of usable folders is not, and that is what calls for
  // a new configuration. Key 7 now comes from the second pack.
  EXPECT_EQ(hd_texture_runtime_generation(), gen + 2);
  ASSERT_EQ(hd_texture_pack_lookup(hd_texture_runtime_pack(), 7, 2, &found), 1);
  EXPECT_EQ(fs::path(found.path).parent_path(), b);

  // Deactivated, then activated with every pack off: nothing to do.
  hd_texture_packs_deactivate();
  EXPECT_FALSE(hd_texture_runtime_active());
  gen = hd_texture_runtime_generation();
  ASSERT_TRUE(hd_texture_packs_set_enabled(ida, false, &error));
  ASSERT_TRUE(hd_texture_packs_set_enabled(idb, false, &error));
  ASSERT_TRUE(hd_texture_packs_activate(&error));
  // With the runtime already inactive and no pack enabled, neither the switches nor the activation
  // may raise the generation.
  EXPECT_EQ(hd_texture_runtime_generation(), gen);
  // Switched on again: configured.
  ASSERT_TRUE(hd_texture_packs_set_enabled(idb, true, &error));
  ASSERT_TRUE(hd_texture_packs_activate(&error));
  EXPECT_EQ(hd_texture_runtime_generation(), gen + 1);
  EXPECT_TRUE(hd_texture_runtime_active());

  // The runtime is shared by the whole process, so it is switched off here rather than left
  // pointing at this test's folders.
  hd_texture_packs_deactivate();
}

}  // namespace

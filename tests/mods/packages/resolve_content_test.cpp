// What packages contribute besides patches: overlays, native modules,
// plugins, indexed files, resources and derived discs, over package folders
// the tests write (payload files beside their manifests), and the streamed
// payload check.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <functional>

#include "manager_fixture.h"
#include "mods/packages/mod_files.h"
#include "mods/packages/mod_registries.h"
#include "package_folder.h"

namespace {

using namespace mod_test;
using mod_test::edit;

// Writes package folders under a temporary mods root, scans them with a package manager, and
// compares the plan resolved for kDisc with expected text. The manifests from featured carry the
// same kDisc text that is passed to resolve. Changes to selections, trust records or payload files
// come after the scan and before the resolve, because the scan fills the catalogue and the resolve
// must notice what changed since. Plugin ids and indexed file formats are registered before either
// step. Further tests count file opens, compare the identity text of plans and check a single
// file's size and digest.
const std::string kDisc(64, 'd');
// Has nothing to do: the tests look only at whether its id is registered and ends up in the plan.
void test_plugin() {}

// A package folder: `files` (name -> bytes) beside a manifest whose
// "{sha:NAME}" pieces become the SHA-256 texts of those files.
struct Folder {
  std::string where;  // under the mods root, e.g. "installed/p/1.0.0"
  std::string manifest;
  // The names serve twice, as paths beside the manifest and as the NAME in its placeholders.
  std::map<std::string, std::string> files;
};

// Goes by size, so payloads with zero bytes are hashed whole.
std::string sha_text(const std::string& bytes) {
  return mod_sha256_hex(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// Payloads and digests come from the same bytes, so the folder is consistent until a test changes
// a file. A placeholder whose name is not in files stays in the manifest as it is.
void write_folder(const TempDir& dir, const Folder& f) {
  std::string text = f.manifest;
  for (const auto& [name, bytes] : f.files) {
    dir.write("mods/" + f.where + "/" + name, bytes);
    const std::string key = "{sha:" + name + "}";
    // Repeats until no placeholder is left, since many tables may name one file, as the 64 overlay
    // entries of big.bin do. The digest put in holds no placeholder, so the search ends.
    for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), sha_text(bytes));
  }
  dir.write("mods/" + f.where + "/manifest.toml", text);
}

// A feature-style package p with features f (on) and g (off) for the disc
// kDisc; `tables` follow.
Folder featured(const std::string& tables, std::map<std::string, std::string> files = {},
                const std::string& id = "p") {
  // The tables come last, after feature g, so they must open with a table header of their own; a
  // bare key at their start would belong to g. An empty text is fine and gives a package with
  // features only.
  return {"installed/" + id + "/1.0.0",
          "format_version = 9\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"P\"\n"
          "[[target]]\ngame_id = \"orvandale\"\ndisc_sha256 = \"" + kDisc + "\"\n"
          "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n"
          "[[feature]]\nid = \"g\"\nname = \"G\"\n" + tables,
          std::move(files)};
}

// extra lands inside the same overlay table, so it takes bare keys such as "order = 2\n", each
// ended by a line break because another table may follow.
std::string overlay(const std::string& file, uint64_t offset, const std::string& extra = "") {
  return "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = " + std::to_string(offset) + "\nfile = \"" +
         file + "\"\nsha256 = \"{sha:" + file + "}\"\n" + extra;
}
// The id is "m" in each call, so two calls with different platforms describe two variants of one
// module. Hook tables appended right after it belong to the module written last.
std::string native(const std::string& platform, const std::string& file) {
  return "[[native_module]]\nid = \"m\"\nfeature = \"f\"\nplatform = \"" + platform + "\"\nfile = \"" + file +
         "\"\nsha256 = \"{sha:" + file + "}\"\n";
}
// Ends inside its table, which lets a caller append further keys, as the identity test does with
// supersedes and compose.
std::string indexed(const std::string& format, const std::string& file) {
  return "[[indexed_file]]\nfeature = \"f\"\nformat = \"" + format + "\"\nindex = 3\nfile = \"" + file +
         "\"\nsha256 = \"{sha:" + file + "}\"\nexpected_sha256 = \"" + std::string(64, 'e') + "\"\n";
}

// The plan's entries, one a line.
std::string plan_text(const ModResolution& plan) {
  // The kinds come in a fixed sequence, so the text shows the order within a kind, not across
  // kinds. Patch writes are not listed.
  std::string out;
  for (const auto& o : plan.overlays)
    out += "overlay @" + std::to_string(o.offset) + " " + o.package_id + "/" + o.feature_id + " " +
           std::string(o.payload.begin(), o.payload.end()) + "\n";
  for (const auto& n : plan.native_modules)
    out += "native " + n.package_id + "/" + n.module.feature + " " + n.module.id + " " + n.module.platform + " " +
           n.module.file.filename().string() + " " + map_text(n.options) + "\n";
  for (const auto& p : plan.plugins) out += "plugin " + p.plugin_id + " " + p.package_id + "/" + p.feature_id + "\n";
  for (const auto& f : plan.indexed_files)
    out += "indexed " + f.format + ":" + std::to_string(f.index) + " " + f.package_id + "/" + f.feature_id + " " +
           std::string(f.payload.begin(), f.payload.end()) + "\n";
  for (const auto& r : plan.resources)
    out += "resource " + r.package_id + "/" + r.feature_id + " " + r.resource_id + "=" + r.path.string() + "\n";
  for (const auto& d : plan.derived_discs)
    out += "derived " + d.package_id + " " + d.patch.filename().string() + " " + std::to_string(d.output_size) + "\n";
  return out;
}

// Trusts every catalogued package's native digest.
void trust_all(ModPackageManager& m) {
  // Needs a finished scan, as it copies the digests found in the catalogue. A package with an
  // empty digest gets no record.
  for (const auto& [id, versions] : m.catalogue)
    for (const auto& [version, p] : versions)
      if (!p.native_digest.empty()) m.native_trust[{id, version}] = p.native_digest;
}

struct ContentCase {
  const char* name;
  std::vector<Folder> folders;
  // After the scan: selections, trust, files changed after installation.
  std::function<void(const TempDir&, ModPackageManager&)> after;
  // Empty beside expected errors too: the comparison then shows that a failed plan carries none of
  // these entries, not even those that were fine, such as the chosen music resource.
  std::string plan;  // when ok
  // Compared in order and in full; "<mods>" stands for the temporary mods root.
  std::vector<std::string> errors;
};

TEST(ResolveContent, Cases) {
  // Only these ids are made known here, so the case with no-such-plugin and no-such-format gets
  // both of its errors, the plugin's first.
  mod_register_activation_plugin("test.content-plugin", test_plugin);
  mod_indexed_file_format_register("test-content-format");
  const auto none = [](const TempDir&, ModPackageManager&) {};
  const auto trusted = [](const TempDir&, ModPackageManager& m) { trust_all(m); };
  // The second disc applies only when region is "us" and the default is "eu", so an enabled
  // package yields d.vcdiff alone. That also keeps the plan at one derived disc, as more than one
  // is an error.
  const std::string legacy_disc =
      "format_version = 2\nid = \"leg\"\nversion = \"1.0.0\"\nname = \"L\"\n"
      "[[target]]\ngame_id = \"orvandale\"\n"
      "[[option]]\nid = \"region\"\nlabel = \"Region\"\ntype = \"choice\"\ndefault = \"eu\"\n"
      "[[option.choice]]\nvalue = \"eu\"\nlabel = \"EU\"\n[[option.choice]]\nvalue = \"us\"\nlabel = \"US\"\n"
      "[[derived_disc]]\npatch = \"d.vcdiff\"\npatch_sha256 = \"{sha:d.vcdiff}\"\noutput_size = 99\n"
      "output_sha256 = \"" + std::string(64, 'a') + "\"\n"
      "[[derived_disc]]\npatch = \"us.vcdiff\"\npatch_sha256 = \"{sha:us.vcdiff}\"\noutput_size = 98\n"
      "output_sha256 = \"" + std::string(64, 'a') + "\"\nwhen_option = \"region\"\nwhen_value = \"us\"\n";
  // This package declares no features, so it is switched through the selection's own enabled flag;
  // indexing creates the entry when there is none.
  const auto set_legacy = [](bool on) {
    return [on](const TempDir&, ModPackageManager& m) { m.selections["leg"].enabled = on; };
  };

  // The first case lists b.bin before a.bin, so the order keys, not the manifest's sequence, must
  // put a.bin first. The edited overlay keeps its four bytes, which leaves the digest as the only
  // sign of the change, while the indexed file grows from three bytes to four. The two variants of
  // one module give a single native entry, the linux one.
  const std::vector<ContentCase> cases = {
      {"overlays in order with their payloads",
       {featured(overlay("b.bin", 64, "order = 2\n") + overlay("a.bin", 0, "order = 1\n"),
                 {{"a.bin", "AAAA"}, {"b.bin", "BB"}})},
       none, "overlay @0 p/f AAAA\noverlay @64 p/f BB\n", {}},
      {"an overlay edited after installation, same length", {featured(overlay("a.bin", 0), {{"a.bin", "abcd"}})},
       [](const TempDir& dir, ModPackageManager&) { dir.write("mods/installed/p/1.0.0/a.bin", "abce"); }, "",
       {"p/f: overlay payload changed after installation"}},
      {"an overlay whose file is gone", {featured(overlay("a.bin", 0), {{"a.bin", "abcd"}})},
       [](const TempDir& dir, ModPackageManager&) { fs::remove(dir / "mods/installed/p/1.0.0/a.bin"); }, "",
       {"p/f: cannot open <mods>/installed/p/1.0.0/a.bin"}},
      {"when_feature on a package that is not active: taken exactly when the state wanted is off",
       {featured(overlay("a.bin", 0, "when_feature = { package = \"q\", feature = \"f\", enabled = false }\n") +
                     overlay("b.bin", 8, "when_feature = { package = \"q\", feature = \"f\", enabled = true }\n") +
                     overlay("c.bin", 16, "when_feature = { package = \"p\", feature = \"f\", enabled = true }\n"),
                 {{"a.bin", "A"}, {"b.bin", "B"}, {"c.bin", "C"}}),
        featured("", {}, "q")},
       [](const TempDir&, ModPackageManager& m) { m.selections["q"].features["f"].enabled = false; },
       "overlay @0 p/f A\noverlay @16 p/f C\n", {}},
      {"only a windows variant", {featured(native("windows-x86_64", "m.dll"), {{"m.dll", "W"}})}, trusted, "",
       {"p/f: native module m is unavailable for linux-x86_64"}},
      {"a linux and a windows variant", {featured(native("linux-x86_64", "m.so") + native("windows-x86_64", "m.dll"),
                                                  {{"m.so", "L"}, {"m.dll", "W"}})},
       trusted, "native p/f m linux-x86_64 m.so {}\n", {}},
      {"native modules without a trust record", {featured(native("linux-x86_64", "m.so"), {{"m.so", "L"}})}, none, "",
       {"p: native content changed or has not been explicitly trusted; reinstall through the launcher. "}},
      {"native modules whose trust record names other bytes",
       {featured(native("linux-x86_64", "m.so"), {{"m.so", "L"}})},
       [](const TempDir&, ModPackageManager& m) { m.native_trust[{"p", "1.0.0"}] = std::string(64, 'a'); }, "",
       {"p: native content changed or has not been explicitly trusted; reinstall through the launcher. "}},
      {"a manifest that no longer reads", {featured(native("linux-x86_64", "m.so"), {{"m.so", "L"}})},
       [](const TempDir& dir, ModPackageManager& m) {
         // Trust is recorded before the file goes, so the refusal comes from the manifest that
         // can't be read again and not from a missing record. The reason is appended to the usual
         // trust message, which is why that message ends in a space.
         trust_all(m);
         fs::remove(dir / "mods/installed/p/1.0.0/m.so");
       },
       "",
       {"p: native content changed or has not been explicitly trusted; reinstall through the launcher. "
        "<mods>/installed/p/1.0.0/manifest.toml: filesystem error: cannot make canonical path: No such file or "
        "directory [<mods>/installed/p/1.0.0/m.so]"}},
      {"required resources: one without a path, one of a disabled feature, one chosen",
       {featured("[[resource]]\nfeature = \"f\"\nid = \"font\"\nlabel = \"Font\"\nrequired = true\n"
                 "[[resource]]\nfeature = \"f\"\nid = \"music\"\nlabel = \"Music\"\nrequired = true\n"
                 "[[resource]]\nfeature = \"g\"\nid = \"art\"\nlabel = \"Art\"\nrequired = true\n")},
       [](const TempDir&, ModPackageManager& m) { m.selections["p"].features["f"].resources["music"] = "/m/x.ogg"; },
       "", {"p/f: required resource not selected: font"}},
      {"a chosen resource", {featured("[[resource]]\nfeature = \"f\"\nid = \"font\"\nlabel = \"Font\"\n")},
       [](const TempDir&, ModPackageManager& m) { m.selections["p"].features["f"].resources["font"] = "/f/a.ttf"; },
       "resource p/f font=/f/a.ttf\n", {}},
      {"a registered plugin and format", {featured("[[plugin]]\nfeature = \"f\"\nid = \"test.content-plugin\"\n" +
                                                   indexed("test-content-format", "e.bin"),
                                                   {{"e.bin", "XYZ"}})},
       none, "plugin test.content-plugin p/f\nindexed test-content-format:3 p/f XYZ\n", {}},
      {"an indexed file one byte longer than its manifest size",
       {featured(indexed("test-content-format", "e.bin"), {{"e.bin", "XYZ"}})},
       [](const TempDir& dir, ModPackageManager&) { dir.write("mods/installed/p/1.0.0/e.bin", "XYZW"); }, "",
       {"p/f: indexed file payload changed after installation"}},
      {"an unregistered plugin and an unregistered format",
       {featured("[[plugin]]\nfeature = \"f\"\nid = \"no-such-plugin\"\n" + indexed("no-such-format", "e.bin"),
                 {{"e.bin", "XYZ"}})},
       none, "",
       {"p/f: trusted plugin is unavailable: no-such-plugin", "p/f: indexed file format is unavailable: no-such-format"}},
      {"derived discs of an enabled legacy package, under their conditions",
       {{"installed/leg/1.0.0", legacy_disc, {{"d.vcdiff", "delta"}, {"us.vcdiff", "us"}}}}, set_legacy(true),
       "derived leg d.vcdiff 99\n", {}},
      {"derived discs of a disabled legacy package", {{"installed/leg/1.0.0", legacy_disc,
                                                       {{"d.vcdiff", "delta"}, {"us.vcdiff", "us"}}}},
       set_legacy(false), "", {}},
  };
  for (const ContentCase& c : cases) {
    TempDir dir;
    for (const Folder& f : c.folders) write_folder(dir, f);
    ModPackageManager m(dir / "mods");
    ASSERT_TRUE(m.scan()) << c.name;
    // A manifest that was refused would show up here as a warning; without this check, a case
    // expecting an empty plan could pass for the wrong reason.
    ASSERT_EQ(m.warnings, std::vector<std::string>{}) << c.name;
    // Must run between scan and resolve: a file changed earlier would simply be scanned in its new
    // form, and trust_all would find no catalogue.
    c.after(dir, m);
    const ModResolution plan = m.resolve("orvandale", "", kDisc);
    std::vector<std::string> want = c.errors;
    // The root differs from run to run, so it is filled in here; 6 is the length of "<mods>".
    for (std::string& e : want)
      for (size_t at; (at = e.find("<mods>")) != std::string::npos;) e.replace(at, 6, (dir / "mods").string());
    EXPECT_EQ(plan.errors, want) << c.name;
    // Ties the flag to the messages: a plan is ok exactly when no error is expected, which
    // includes the disabled legacy package with its empty plan.
    EXPECT_EQ(plan.ok, want.empty()) << c.name;
    EXPECT_EQ(plan_text(plan), c.plan) << c.name;
  }
}

// The opens of a file while `work` runs, as inotify reports them (its
// closes watched as well: inotify folds an event into the same one before
// it, so opens alone would count as one).
int opens_of(const fs::path& file, const std::function<void()>& work) {
  // Non-blocking, so that the read below fails once the queue is empty and ends the loop; a
  // blocking descriptor would wait there for another event.
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  EXPECT_GE(fd, 0);
  // The watch has to be in place before the work starts, and the file must exist by then.
  EXPECT_GE(inotify_add_watch(fd, file.c_str(), IN_OPEN | IN_CLOSE), 0);
  work();
  int opens = 0;
  // The buffer is read through inotify_event pointers, so it needs that type's alignment.
  alignas(inotify_event) char events[4096];
  for (ssize_t n; (n = read(fd, events, sizeof events)) > 0;) {
    // One read may return several events back to back.
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(events + at);
      opens += (e->mask & IN_OPEN) != 0;
      // An event is its header plus len bytes of name, so a fixed step of the header's size would
      // lose its place whenever a name follows.
      at += ssize_t(sizeof(inotify_event) + e->len);
    }
  }
  close(fd);
  return opens;
}

// One 16 MiB payload named by many overlay entries: the manifest read and
// the resolution each open it once, the plan and its copies hold its bytes
// once, and entries that would lay more than 512 MiB over the disc are
// refused before the file is read for them.
TEST(ResolveContent, OverlayPayloadsAreSharedAndBounded) {
  // 16 MiB, or 16777216 bytes, chosen against the limit: 32 entries come to 536870912 bytes.
  const std::string payload(16u << 20, 'o');
  // 32 entries reach the limit exactly and are accepted; 64 would lay 1 GiB and are refused, with
  // one error for the feature and not one for each entry.
  const struct {
    int entries;
    std::vector<std::string> errors;
  } cases[] = {
      {32, {}},
      {64, {"p/f: resolved active overlay payloads exceed the size limit of 536870912 bytes"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entries);
    std::string tables;
    // Shifting by 24 steps the offset by 16777216, the size of the payload, so neighbouring
    // entries touch without overlapping and no collision gets in the way.
    for (int i = 0; i < c.entries; ++i) tables += overlay("big.bin", uint64_t(i) << 24);
    TempDir dir;
    write_folder(dir, featured(tables, {{"big.bin", payload}}));
    const fs::path file = dir / "mods/installed/p/1.0.0/big.bin";
    ModPackageManager m(dir / "mods");
    // The assertion inside the lambda leaves only the lambda, so the count is still compared after
    // a failed scan.
    EXPECT_EQ(opens_of(file, [&] { ASSERT_TRUE(m.scan()); }), 1);
    ASSERT_EQ(m.warnings, std::vector<std::string>{});
    ModResolution plan;
    // The count is one in both cases: being named by many entries does not open the file again,
    // and neither does the refusal.
    EXPECT_EQ(opens_of(file, [&] { plan = m.resolve("orvandale", "", kDisc); }), 1);
    EXPECT_EQ(plan.errors, c.errors);
    // A refused plan has no overlays, so the checks below, which index the first one, are left
    // out.
    if (!plan.ok) continue;
    ASSERT_EQ(plan.overlays.size(), size_t(c.entries));
    // Copying the whole plan is the point here: the copy's last overlay must still share the
    // payload of the original's first.
    const ModResolution copy = plan;
    for (const auto& o : plan.overlays) EXPECT_TRUE(o.payload.shares(plan.overlays[0].payload));
    EXPECT_TRUE(copy.overlays.back().payload.shares(plan.overlays[0].payload));
    // Shows that the shared buffer holds the full payload, which sharing alone would not prove.
    EXPECT_EQ(plan.overlays[0].payload.size(), payload.size());
  }
}

// The identity text of resolved plans holds a line for each entry of these
// phases, and the order of overlays counts.
TEST(ResolveContent, IdentityLines) {
  mod_register_activation_plugin("test.identity-plugin", test_plugin);
  mod_indexed_file_format_register("test-identity-format");
  const std::string a_sha = sha_text("AA"), b_sha = sha_text("B"), so_sha = sha_text("L"), e_sha = sha_text("XYZ");
  // Files and offsets stay the same between calls; only the two order values change places.
  const auto overlays = [](int a_order, int b_order) {
    return overlay("a.bin", 0, "order = " + std::to_string(a_order) + "\n") +
           overlay("b.bin", 64, "order = " + std::to_string(b_order) + "\n");
  };
  // The first hook has no resume address and is printed with 0. The second resumes at 0x80010108,
  // eight bytes after its start, and so expects eight bytes.
  const std::string rest =
      "[[plugin]]\nfeature = \"f\"\nid = \"test.identity-plugin\"\n" + native("linux-x86_64", "m.so") +
      "[[native_module.hook]]\naddress = 0x80010000\nexpected = \"01020304\"\n"
      "[[native_module.hook]]\naddress = 0x80010100\nresume_address = 0x80010108\nexpected = \"0000000000000000\"\n"
      "[[resource]]\nfeature = \"f\"\nid = \"font\"\nlabel = \"Font\"\n";
  const std::map<std::string, std::string> files = {{"a.bin", "AA"}, {"b.bin", "B"}, {"m.so", "L"}};
  // Each call uses a fresh folder and manager, so nothing carries over from one plan to the next.
  // The text is returned and the plan's digest goes out through the reference.
  const auto identity = [&](const std::string& tables, const std::map<std::string, std::string>& payloads,
                            std::string& digest) {
    TempDir dir;
    write_folder(dir, featured(tables, payloads));
    ModPackageManager m(dir / "mods");
    EXPECT_TRUE(m.scan());
    EXPECT_EQ(m.warnings, std::vector<std::string>{});
    // Needed for the plans with m.so, which would be refused without a trust record.
    trust_all(m);
    // Also set when the tables declare no font resource; the last call shows that such a choice
    // adds no line.
    m.selections["p"].features["f"].resources["font"] = "/f/a.ttf";
    const ModResolution plan = m.resolve("orvandale", "", kDisc);
    EXPECT_TRUE(plan.ok) << (plan.errors.empty() ? "" : plan.errors[0]);
    digest = plan.digest;
    const std::string text = mod_plan_identity_text(plan, kDisc, m.selections);
    // Cuts off the part about disc, package and features; 19 is the length of the marker with its
    // line break, so the text starts at the first entry line.
    return text.substr(text.find("feature:g=disabled\n") + 19);
  };
  std::string first, second, third;
  // Overlay offsets are in hex, so 64 reads as 40, while hook addresses are decimal: 0x80010000 is
  // 2147549184.
  EXPECT_EQ(identity(overlays(1, 2) + rest, files, first),
            "disc_user_overlay@0:" + a_sha + "::p:f\n"
            "disc_user_overlay@40:" + b_sha + "::p:f\n"
            "plugin:test.identity-plugin:p:f\n"
            "native-v1:p:f:m:linux-x86_64:" + so_sha + "\n"
            "hook:2147549184:01020304:0\n"
            "hook:2147549440:0000000000000000:2147549448\n"
            "resource:p:f:font=/f/a.ttf\n");
  // Only the start of the text is compared, 18 characters up to the @; the digests below show that
  // the order counts.
  EXPECT_EQ(identity(overlays(2, 1) + rest, files, second).substr(0, 18), "disc_user_overlay@");
  EXPECT_NE(first, second) << "the order of two overlays";
  // The manifest lists z before b and the text has b,z, so the superseded names are sorted and
  // each is followed by a comma.
  EXPECT_EQ(identity(indexed("test-identity-format", "e.bin") + "supersedes = [\"z\", \"b\"]\ncompose = \"c\"\n",
                     {{"e.bin", "XYZ"}}, third),
            "indexed-file-v2:test-identity-format:3:" + e_sha + ":3:" + std::string(64, 'e') +
                ":p:f:c:supersedes=b,z,\n");

  // The helper above can't serve here, since a legacy package has no feature g line to cut at; its
  // one feature line reads legacy, and the whole text is compared, header included.
  TempDir dir;
  write_folder(dir, {"installed/leg/1.0.0",
                     "format_version = 2\nid = \"leg\"\nversion = \"1.0.0\"\nname = \"L\"\n"
                     "[[target]]\ngame_id = \"orvandale\"\n"
                     "[[derived_disc]]\npatch = \"d.vcdiff\"\npatch_sha256 = \"{sha:d.vcdiff}\"\noutput_size = 99\n"
                     "output_sha256 = \"" + std::string(64, 'a') + "\"\n",
                     {{"d.vcdiff", "delta"}}});
  ModPackageManager m(dir / "mods");
  ASSERT_TRUE(m.scan());
  // Without this the legacy package contributes no derived disc.
  m.selections["leg"].enabled = true;
  const ModResolution plan = m.resolve("orvandale", "", kDisc);
  ASSERT_TRUE(plan.ok);
  EXPECT_EQ(mod_plan_identity_text(plan, kDisc, m.selections),
            "source_disc=" + kDisc + "\nleg@1.0.0\nfeature:legacy=enabled\nderived_disc:vcdiff:" + sha_text("delta") +
                ":99:" + std::string(64, 'a') + ":leg\n");
}

TEST(ResolveContent, StreamedPayloadCheck) {
  TempDir dir;
  // Five bytes over 1 MiB, so the content does not end on that round size.
  const fs::path file = dir.write("p.bin", std::string(1048576 + 5, 'x'));
  const std::string sha = sha_text(std::string(1048576 + 5, 'x'));
  // A marker value that shows whether a call wrote to the text.
  std::string error = "untouched";
  EXPECT_TRUE(mod_file_matches(file, 1048581, sha, &error));
  // The size is right here and the digest wrong; the next two calls have the right digest with a
  // size one byte too large and one too small. Each alone must be enough to refuse the file.
  EXPECT_FALSE(mod_file_matches(file, 1048581, std::string(64, '0'), &error));
  EXPECT_FALSE(mod_file_matches(file, 1048582, sha, &error));
  EXPECT_FALSE(mod_file_matches(file, 1048580, sha, &error));
  EXPECT_EQ(error, "untouched") << "a mismatch has no text";
  // A file that can't be opened does set the text, unlike a mismatch, so a caller can tell the two
  // apart.
  EXPECT_FALSE(mod_file_matches(dir / "none", 1, sha, &error));
  EXPECT_EQ(error, "cannot open " + (dir / "none").string());
  // A directory exists but is no regular file, which gives a message of its own.
  EXPECT_FALSE(mod_file_matches(dir.path(), 1, sha, &error));
  EXPECT_EQ(error, "cannot read " + dir.path().string() + ": not a regular file");
  // A device that never ends is refused before it is read.
  EXPECT_FALSE(mod_file_matches("/dev/zero", 1048576, sha, &error));
  EXPECT_EQ(error, "cannot read /dev/zero: not a regular file");
}

}  // namespace

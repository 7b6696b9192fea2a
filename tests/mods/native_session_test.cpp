// Native mod sessions over fixture modules built in this tree: preparing
// plans (matching, replacing, failing without a trace), the snapshots and
// their private folder, the hooks' registration, the notifications and the
// host services. Every fixture appends its callbacks to an events file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/temp_dir.h"
#include "mods/packages/mod_files.h"
#include "mods/runtime/native/native_session.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/trace/fntrace.h"
#include "runtime/core/cpu/interpreter.h"
#include "runtime/core/memory/memory.h"
#include "support/special_files.h"

namespace {

namespace fs = std::filesystem;
using namespace CorvaneV4;
using Module = ModResolution::NativeModule;

const fs::path kFixtures = NATIVE_FIXTURE_DIR;

fs::path fixture(const std::string& name) { return kFixtures / (name + ".so"); }

// Hashes the file as it stands at the call, so the digest in a plan belongs to the moment the plan
// was built; a file altered later no longer matches it.
std::string sha_of(const fs::path& file) {
  const std::string bytes = read_file(file);
  return mod_sha256_hex(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// A module entry as the resolver would admit it, tagged by its "tag" option.
Module module(const fs::path& file, const std::string& tag, std::vector<ModNativeHook> hooks = {}) {
  Module m;
  m.package_id = "pkg";
  m.module.feature = "native";
  m.module.id = tag;
  m.module.platform = "linux-x86_64";
  m.module.file = file;
  m.module.sha256 = sha_of(file);
  m.module.hooks = std::move(hooks);
  // The same tag is module id and option, which lets the tests tell the modules of one plan apart
  // in event lines such as "A startup".
  m.options = {{"tag", tag}};
  return m;
}

// Builds the plan by hand instead of through the resolver, so ok is simply set here. Modules are
// started in the order given and shut down in the reverse one.
ModResolution plan(std::vector<Module> modules) {
  ModResolution p;
  p.ok = true;
  p.native_modules = std::move(modules);
  return p;
}

ModNativeHook function_hook(uint32_t address) { return {address, {0, 0, 0, 0}, 0}; }
// The end is exclusive and each word takes four bytes: partial_hook(0x80010000, 2) carries 8 bytes
// and ends at 0x80010008. A function hook has 0 as its end instead.
ModNativeHook partial_hook(uint32_t address, size_t words) {
  return {address, ModBytes(words * 4, 0), address + uint32_t(words * 4)};
}

// TMPDIR names a private folder of the test; the events file and the
// loading marker lie beside it.
class NativeSession : public testing::Test {
 protected:
  // The environment has to be set before a fixture is loaded, since the fixtures run in this
  // process and write to the files it names. The reset makes each test start without a session, as
  // the session is shared by the whole process.
  void SetUp() override {
    fs::create_directory(dir_ / "tmp");
    use_temp(dir_ / "tmp");
    setenv("CORVANE_NATIVE_EVENTS", (dir_ / "events").c_str(), 1);
    setenv("CORVANE_NATIVE_MARKER", (dir_ / "marker").c_str(), 1);
    mod_native_reset();
  }
  void TearDown() override {
    // Goes first: shutting the modules down still writes events, and their session folder still
    // lies below the test's TMPDIR.
    mod_native_reset();
    unsetenv("CORVANE_NATIVE_EVENTS");
    unsetenv("CORVANE_NATIVE_MARKER");
    if (old_tmpdir_) setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    else unsetenv("TMPDIR");
  }
  // May be called more than once in a test. Only the first call saves the caller's TMPDIR; a later
  // one would otherwise take the test's own folder for the original and TearDown would restore
  // that.
  void use_temp(const fs::path& folder) {
    if (!saved_) {
      saved_ = true;
      if (const char* t = std::getenv("TMPDIR")) old_tmpdir_ = std::string(t);
    }
    temp_ = folder;
    setenv("TMPDIR", folder.c_str(), 1);
  }
  // The events since the last call.
  std::string events() {
    const std::string text = read_file(dir_ / "events");
    // With the file removed, the next call sees just what is appended after this one. The tests
    // rely on a missing file reading as an empty string, which is how "nothing happened" is
    // checked.
    fs::remove(dir_ / "events");
    return text;
  }
  // Looks at the direct entries of the folder last given to use_temp, so it tells whether a
  // session cleaned up after itself.
  size_t session_folders() const {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(temp_))
      if (e.path().filename().string().rfind("psx-native-", 0) == 0) ++n;
    return n;
  }

  TempDir dir_;
  fs::path temp_;
  bool saved_ = false;
  // Empty when TMPDIR was not set at all; TearDown then unsets it rather than setting it to an
  // empty text.
  std::optional<std::string> old_tmpdir_;
};

// Each case is run as two steps: an optional first plan is put in force, then a second is prepared
// and its result, events, folders and snapshot names are checked. The first step's own events are
// thrown away.
TEST_F(NativeSession, PreparingPlans) {
  const fs::path probe = fixture("native_probe");
  // A copy of its own, because one case appends a byte to it; doing that to the fixture would
  // break the other cases and tests.
  const fs::path copy = dir_.write("copy.so", read_file(probe));
  const fs::path bare = dir_.write("bare", read_file(probe));
  const fs::path text = dir_.write("text.so", "not a shared object");
  struct Case {
    const char* name;
    std::vector<Module> before;  // in force first (must load)
    std::vector<Module> modules;
    // Runs between the two prepares. The digests were already taken while the table was built, so
    // a file changed here differs from its plan.
    std::function<void()> between;
    bool ok;
    std::string error;   // a prefix of the failure text
    std::string events;  // of the second prepare alone
    size_t folders;      // session folders left
    std::vector<std::string> snapshots;
  };
  const auto nothing = [] {};
  // A plan that fails leaves the session before it in force: after "changed after installation"
  // there is no shutdown event, and A's folder with 0.so remains. Preparing an equal plan does not
  // restart its modules. When a startup answers 0, the rejecting module is shut down too, then
  // those started before it. Partial ranges may touch, as 0x80010000 to 0x80010008 and 0x80010008
  // to 0x80010010 do, but starting the second at 0x80010004 shares a word and is refused before
  // any startup.
  std::vector<Case> cases = {
      {"the same plan twice", {module(probe, "A")}, {module(probe, "A")}, nothing, true, "", "", 1, {"0.so"}},
      {"no modules replaces modules", {module(probe, "A")}, {}, nothing, true, "", "A shutdown\n", 0, {}},
      {"changed after installation", {module(probe, "A")}, {module(copy, "C")},
       [&] { std::ofstream(copy, std::ios::app) << "x"; }, false, "native module changed before loading", "", 1,
       {"0.so"}},
      {"a startup answering 0", {}, {module(probe, "A"), module(fixture("native_probe_reject"), "R")}, nothing, false,
       "pkg: native mod rejected startup", "A startup\nR startup\nR shutdown\nA shutdown\n", 0, {}},
      {"a partial hook on a 56-byte descriptor", {},
       {module(fixture("native_probe_short"), "S", {partial_hook(0x80010000, 2)})}, nothing, false,
       "partial native hook requires the block callback and extended descriptor", "", 0, {}},
      {"a partial hook on a 64-byte descriptor", {}, {module(probe, "A", {partial_hook(0x80010000, 2)})}, nothing,
       true, "", "A startup\n", 1, {"0.so"}},
      {"two modules on one function", {},
       {module(probe, "A", {function_hook(0x80020000)}), module(probe, "B", {function_hook(0xA0020000)})}, nothing,
       true, "", "A startup\nB startup\n", 1, {"0.so", "1.so"}},
      {"touching partial ranges", {},
       {module(probe, "A", {partial_hook(0x80010008, 2)}), module(probe, "B", {partial_hook(0x80010000, 2)})},
       nothing, true, "", "A startup\nB startup\n", 1, {"0.so", "1.so"}},
      {"overlapping partial ranges", {},
       {module(probe, "A", {partial_hook(0x80010004, 2)}), module(probe, "B", {partial_hook(0x80010000, 2)})},
       nothing, false, "partial native hook ranges overlap", "", 0, {}},
      {"a snapshot without an extension", {}, {module(probe, "A"), module(bare, "B")}, nothing, true, "",
       "A startup\nB startup\n", 1, {"0.so", "1"}},
      {"a file that is no library", {}, {module(text, "T")}, nothing, false, "cannot load native library: ", "", 0, {}},
      {"a library without the entry", {}, {module(fixture("native_probe_no_entry"), "N")}, nothing, false,
       "native library must export psx_native_mod_v1", "", 0, {}},
      {"ABI version 2", {}, {module(fixture("native_probe_abi2"), "V")}, nothing, false,
       "incompatible native mod ABI/descriptor", "", 0, {}},
      {"a startup throwing a standard exception", {}, {module(fixture("native_throws"), "E")}, nothing, false,
       "module startup failed loudly", "", 0, {}},
      {"a startup throwing an int", {}, {module(fixture("native_throws_int"), "E")}, nothing, false,
       "native mod threw across its C ABI", "", 0, {}},
  };
  // Something other than a file in place of the module once its plan was
  // made (a FIFO nobody writes to, a folder, a link to /dev/zero) cannot be
  // read, at once: a read that waited on the FIFO would hang the test, so an
  // alarm ends it instead.
  alarm(60);
  for (const test_support::SpecialFile& k : test_support::kSpecialFiles) {
    // The table's size makes each name unique. The file must be a regular one at first, because
    // module() reads it for its digest just below.
    const fs::path file = dir_.write("special" + std::to_string(cases.size()) + ".so", read_file(probe));
    // Captures by value: the lambda runs in the later loop, when this loop's variables are gone.
    cases.push_back({k.what, {}, {module(file, "F")}, [file, k] {
                       fs::remove(file);
                       k.make(file);
                     }, false,
                     "cannot read native module: " + file.string(), "", 0, {}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops what the previous case left in force, so the folder count and the snapshots belong to
    // this case alone.
    mod_native_reset();
    std::string error;
    // Held over both prepares, since starting modules log to stderr.
    testing::internal::CaptureStderr();
    if (!c.before.empty()) {
      ASSERT_TRUE(mod_native_prepare(plan(c.before), &error)) << error;
    }
    c.between();
    // Discards the startups of the first plan; what is read below comes from the second prepare.
    events();
    const bool ok = mod_native_prepare(plan(c.modules), &error);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ok, c.ok) << error;
    if (!c.ok) {
      // Compares the beginning only, as some texts, such as "cannot load native library: ", go on
      // with details that differ between systems.
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
    EXPECT_EQ(events(), c.events);
    EXPECT_EQ(session_folders(), c.folders);
    std::vector<std::string> snapshots;
    // A plan without modules may leave a session whose directory is empty, and there is nothing to
    // list then. Snapshots are named by the module's position and the source's extension, hence
    // "1" for the second module loaded from "bare".
    if (const NativeModSession* s = mod_native_active_session(); s && !s->directory.empty())
      for (const auto& e : fs::directory_iterator(s->directory)) snapshots.push_back(e.path().filename().string());
    // Directory iteration has no fixed order.
    std::sort(snapshots.begin(), snapshots.end());
    EXPECT_EQ(snapshots, c.snapshots);
  }
  // The chain of two modules on one address, in registration order.
  std::string error;
  // Picks "two modules on one function" by its position in the table, so a case inserted before it
  // shifts this index.
  ASSERT_TRUE(mod_native_prepare(plan(cases[6].modules), &error)) << error;
  events();
  // The hooks were given as 0x80020000 and 0xA0020000. Both are views of the same physical
  // address, 0x00020000, which is the key, so they share one chain.
  const auto& chain = mod_native_active_session()->function_hooks.at(0x00020000);
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0].module->resolved.module.id, "A");
  EXPECT_EQ(chain[1].module->resolved.module.id, "B");
  mod_native_reset();
  EXPECT_EQ(events(), "B shutdown\nA shutdown\n");
  EXPECT_EQ(session_folders(), 0u);

  ModResolution invalid = plan({module(probe, "A")});
  // Everything but this flag is as in a plan that loads, so the refusal can come from nothing
  // else.
  invalid.ok = false;
  EXPECT_FALSE(mod_native_prepare(invalid, &error));
  EXPECT_EQ(error, "cannot load an invalid native mod plan");
  // Cancels the pending alarm, which would otherwise end the process during a later test.
  alarm(0);
}

TEST_F(NativeSession, NotificationsFollowActivationAndTheGameStart) {
  memory_init(TESTROM_ROM);
  // This range is global to the process, so the test sets it back to 0, 0 at its end.
  fntrace_set_game_range(0x80010000, 0);
  std::string error;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(mod_native_prepare(plan({module(fixture("native_probe"), "A")}), &error)) << error;
  const std::string log = testing::internal::GetCapturedStderr();
  // The whole log is compared: one line, with package and module id in front of the module's own
  // words.
  EXPECT_EQ(log, "native mod pkg/A: started as A\n");
  events();

  // Both notifications are sent at each stage. Neither arrives before activation; afterwards the
  // savestate one does at once, while the vblank one also waits for the game to have started.
  mod_native_vblank();
  mod_native_savestate_loaded();
  EXPECT_EQ(events(), "") << "not activated";
  mod_native_activate();
  mod_native_vblank();
  mod_native_savestate_loaded();
  EXPECT_EQ(events(), "A savestate\n") << "the game has not started";
  PsxCpuContext ctx{};
  fntrace_mark_game_started(&ctx);
  mod_native_vblank();
  EXPECT_EQ(events(), "A vblank\n");

  // A session that replaces an activated one is active from its start.
  ASSERT_TRUE(mod_native_prepare(plan({module(fixture("native_probe"), "B")}), &error)) << error;
  events();
  mod_native_vblank();
  EXPECT_EQ(events(), "B vblank\n");
  fntrace_set_game_range(0, 0);
}

// The interpreter's calls: a guest call to a hooked function is the
// module's (the function is not run), and the block check runs a partial
// hook in place of its words, never while its first word is a load's delay
// slot and only after writing a load whose slot has passed.
TEST_F(NativeSession, TheInterpreterOffersCallsAndBlocksToTheHooks) {
  memory_init(TESTROM_ROM);
  fntrace_set_game_range(0x80010000, 0);
  // The block lies outside the hooked function, so each hook is reached on its own path: the call
  // for one, the block check for the other.
  constexpr uint32_t kFunction = 0x80020000, kBlock = 0x80020100, kReturn = 0x80030008;
  std::string error;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(mod_native_prepare(plan({module(fixture("native_probe"), "A", {function_hook(kFunction),
                                                                              partial_hook(kBlock, 2)})}),
                                 &error))
      << error;
  testing::internal::GetCapturedStderr();
  mod_native_activate();
  PsxCpuContext ctx{};
  fntrace_mark_game_started(&ctx);
  events();

  // Register 31 holds the return address in the MIPS calling convention, and it has to agree with
  // the one passed to the call.
  ctx.gpr[31] = kReturn;
  ctx.pending_pc = 0;
  EXPECT_EQ(interp_call_native(&ctx, kFunction, kReturn), 1);
  EXPECT_EQ(events(), "A function\n");
  // The fixture's hook leaves this value in register 2, the return value register; it shows that
  // the hook worked on this very context.
  EXPECT_EQ(ctx.gpr[2], 0x600Du);
  EXPECT_EQ(ctx.pending_pc, 0u) << "back at the return address, as after a compiled call";

  struct Case {
    const char* name;
    // The load state as the interpreter would hold it on reaching the block: {1, 0, 5, 0x77} is a
    // pending load of 0x77 into register 5 whose delay slot comes next, and with 1 in second place
    // that slot has already run.
    InterpLoadDelaySlot load;
    bool runs;
  } cases[] = {
      {"no load owed", {}, true},
      {"the block's first word is the load's delay slot", {1, 0, 5, 0x77}, false},
      {"the load's slot has passed", {1, 1, 5, 0x77}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the two registers a case may write, so that a value from the case before cannot pass
    // for this one's.
    ctx.gpr[3] = ctx.gpr[5] = 0;
    g_interp_ld_slot = c.load;
    uint32_t next = 0;
    EXPECT_EQ(interp_run_plain(&ctx, kBlock, 0, &next), 0);
    EXPECT_EQ(events(), c.runs ? "A block\n" : "");
    // A hook that runs takes both of its words, so execution goes on at 0x80020108. If it is held
    // back, one instruction is interpreted and the next is 0x80020104.
    EXPECT_EQ(next, c.runs ? kBlock + 8 : kBlock + 4);
    EXPECT_EQ(ctx.gpr[3], c.runs ? 0xB10Cu : 0u);
    EXPECT_EQ(ctx.pending_pc, 0u);
    if (c.load.pending) {
      if (c.runs) EXPECT_EQ(ctx.gpr[5], 0x77u) << "written before the hook";
      else EXPECT_TRUE(g_interp_ld_slot.pending && g_interp_ld_slot.in_slot) << "the slot ran with the old value";
    }
    // The held-back case ends with its load still pending in global state; it must not reach the
    // next case or another test.
    dirty_ram_ld_delay_discard();
  }
  fntrace_set_game_range(0, 0);
}

// A session replaced while one of its calls runs stays loaded until that
// call has returned, and goes at the next collection.
TEST_F(NativeSession, ASessionWithACallRunningIsRetired) {
  std::string error;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(mod_native_prepare(plan({module(fixture("native_probe"), "A")}), &error)) << error;
  testing::internal::GetCapturedStderr();
  events();
  NativeModSession* busy = mod_native_active_session();
  // Copied now, because the session object is gone by the time the folder is checked for the last
  // time.
  const fs::path folder = busy->directory;
  ++busy->in_flight;  // as during one of its hooks
  mod_native_reset();
  // Retiring takes effect at once for new calls: no session is active any more, though the library
  // is loaded and has not been told to shut down.
  EXPECT_EQ(mod_native_active_session(), nullptr);
  EXPECT_EQ(mod_native_retired_count(), 1u);
  EXPECT_TRUE(fs::exists(folder));
  EXPECT_EQ(events(), "");
  mod_native_collect_retired();
  EXPECT_EQ(mod_native_retired_count(), 1u) << "its call still runs";
  --busy->in_flight;
  // With the count back at 0 this collection destroys the session, so busy must not be used below.
  mod_native_collect_retired();
  EXPECT_EQ(mod_native_retired_count(), 0u);
  EXPECT_EQ(events(), "A shutdown\n");
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(NativeSession, OptionAndLogServices) {
  // The services get the module record as their context pointer, so a record filled in by hand is
  // enough and no library is loaded.
  LoadedNativeMod mod;
  mod.resolved = module(fixture("native_probe"), "A");
  mod.resolved.options = {{"speed", "fast"}, {"empty", ""}};
  struct Case {
    void* context;
    const char* id;
    // Counts the terminating null: "fast" needs 5 and fails with 4, and the empty text needs 1. A
    // value that does not fit is refused whole, not cut short.
    uint32_t capacity;
    int result;
    std::string value;
  } cases[] = {
      {&mod, "speed", 5, 1, "fast"}, {&mod, "speed", 4, 0, ""},    {&mod, "empty", 1, 1, ""},
      {&mod, "missing", 8, 0, ""},   {&mod, "speed", 0, 0, ""},    {nullptr, "speed", 8, 0, ""},
      {&mod, nullptr, 8, 0, ""},
  };
  for (const Case& c : cases) {
    // Zeroed, so that a refused request, also one with capacity 0, reads back as an empty text.
    char out[8] = {};
    EXPECT_EQ(mod_native_get_option(c.context, c.id, out, c.capacity), c.result) << (c.id ? c.id : "null");
    EXPECT_EQ(std::string(out), c.value);
  }
  EXPECT_EQ(mod_native_get_option(&mod, "speed", nullptr, 8), 0);

  testing::internal::CaptureStderr();
  // Of the three calls just the first produces a line; a null context or a null message is dropped
  // without a crash.
  mod_native_log(&mod, "hello");
  mod_native_log(nullptr, "dropped");
  mod_native_log(&mod, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "native mod pkg/A: hello\n");
}

// Only snapshots nobody else can write are loaded, and the check comes
// before the library's code can run.
TEST_F(NativeSession, SnapshotsOthersCanWriteAreNeverLoaded) {
  const fs::path open_folder = dir_ / "shared";
  fs::create_directory(open_folder);
  // Done explicitly because the mode given by create_directory is subject to the umask.
  ASSERT_EQ(::chmod(open_folder.c_str(), 0777), 0);
  use_temp(open_folder);
  std::string error;
  EXPECT_FALSE(mod_native_prepare(plan({module(fixture("native_probe"), "A")}), &error));
  EXPECT_EQ(error.rfind("cannot load native library: ", 0), 0u) << error;
  EXPECT_NE(error.find(open_folder.string()), std::string::npos) << error;
  // The fixture writes the marker when its library is loaded, so its absence shows that none of
  // the library's code ran, not merely that startup was skipped.
  EXPECT_FALSE(fs::exists(dir_ / "marker"));
  EXPECT_EQ(session_folders(), 0u);

  struct stat st {};
  ASSERT_EQ(::stat("/tmp", &st), 0);
  // /tmp is writable by everyone, but the sticky bit keeps other users from renaming or removing
  // entries they do not own. Without it the folder is no better than the shared one above, so the
  // rest does not apply.
  if (!(st.st_mode & S_ISVTX)) GTEST_SKIP() << "/tmp is not sticky here";
  use_temp("/tmp");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(mod_native_prepare(plan({module(fixture("native_probe"), "A")}), &error)) << error;
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(read_file(dir_ / "marker"), "loaded\n");
  // Copied before the reset, which destroys the session that holds it.
  const fs::path session = mod_native_active_session()->directory;
  EXPECT_EQ(session.parent_path(), fs::path("/tmp"));
  mod_native_reset();
  EXPECT_FALSE(fs::exists(session));
}

}  // namespace

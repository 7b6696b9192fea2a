// The game's start-up registrations: what the static initialisers register,
// in their order, under each value of the three switches. The registrations
// run before main, so each value runs in a fresh process of this program,
// which records the calls through wrapped registration functions and writes
// them to a file for its parent, with the indexed-file handler it finds.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/authority/plugins/game_plugins.h"
#include "mods/packages/mod_registries.h"
#include "mods/runtime/mod_state.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "support/temp_path.h"

namespace {

// Made on first use: the registrations may run before this file's statics.
std::vector<std::string>& calls() {
  static std::vector<std::string> list;
  return list;
}

std::string hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", v);
  return text;
}

const char* const kChildFile = "ORVANDALE_PLUGIN_STARTUP_CHILD";
const char* const kSwitches[] = {"OD_FAST_MAP_READS", "OD_FAST_CARD_SERVICE", "OD_FAST_CARD_FLOW"};

}  // namespace

extern "C" {
int __real_psx_mod_register_function_entry_plugin(const char* id, uint32_t address,
                                                   int (*entry)(PsxCpuContext*, uint32_t));
int __wrap_psx_mod_register_function_entry_plugin(const char* id, uint32_t address,
                                                  int (*entry)(PsxCpuContext*, uint32_t)) {
  const int r = __real_psx_mod_register_function_entry_plugin(id, address, entry);
  calls().push_back(std::string("entry ") + id + " " + hex(address) + (r ? "" : " refused"));
  return r;
}
int __real_psx_mod_register_activation_plugin(const char* id, void (*fn)(void));
int __wrap_psx_mod_register_activation_plugin(const char* id, void (*fn)(void)) {
  const int r = __real_psx_mod_register_activation_plugin(id, fn);
  calls().push_back(std::string("activation ") + id + (r ? "" : " refused"));
  return r;
}
void __real_cdrom_set_data_read_policy(CdromDataReadPolicy policy);
void __wrap_cdrom_set_data_read_policy(CdromDataReadPolicy policy) {
  calls().push_back(policy == orvandale_map_read_range ? "read policy" : "another read policy");
  __real_cdrom_set_data_read_policy(policy);
}
int __real_cdrom_set_data_read_policy_enabled(int on);
int __wrap_cdrom_set_data_read_policy_enabled(int on) {
  calls().push_back(on ? "read policy on" : "read policy off");
  return __real_cdrom_set_data_read_policy_enabled(on);
}
void __real_psx_mod_set_vblank_entry_hook(PsxVblankEntryHook hook);
void __wrap_psx_mod_set_vblank_entry_hook(PsxVblankEntryHook hook) {
  calls().push_back(hook == orvandale_fast_card_service_vblank ? "vblank hook" : "another vblank hook");
  __real_psx_mod_set_vblank_entry_hook(hook);
}
}

namespace {

// The child's part: the calls, then the policy's state as main sees it.
TEST(PluginStartupChild, Report) {
  const char* file = std::getenv(kChildFile);
  if (!file) GTEST_SKIP() << "runs as the child of PluginStartup";
  std::ofstream out(file);
  for (const std::string& c : calls()) out << c << "\n";
  if (CorvaneV4::mod_indexed_file_handlers().count("orvandale") &&
      CorvaneV4::mod_indexed_file_format_registered("orvandale"))
    out << "indexed-file handler orvandale\n";
  out << "policy available " << cdrom_data_read_policy_available() << " enabled " << cdrom_data_read_policy_enabled()
      << "\n";
  out.close();
  std::_Exit(0);
}

// Runs this program with every switch set to value (null: unset); the child's lines.
std::vector<std::string> child_lines(const char* value) {
  std::string dir = test_support::temp_path("plugin_startup_XXXXXX");
  if (!mkdtemp(dir.data())) return {"mkdtemp failed"};
  const std::string file = std::string(dir) + "/calls.txt";
  const pid_t pid = fork();
  if (pid == 0) {
    for (const char* name : kSwitches) {
      if (value) setenv(name, value, 1);
      else unsetenv(name);
    }
    setenv(kChildFile, file.c_str(), 1);
    execl("/proc/self/exe", "test_game_plugin_startup", "--gtest_filter=PluginStartupChild.Report",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::remove(file.c_str());
  rmdir(dir.c_str());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) lines.push_back("child failed");
  return lines;
}

TEST(PluginStartup, RegistrationsInOrderUnderEachSwitchValue) {
  struct Row {
    const char* value;
    const char* map_switch;  // the policy switch call, or null for none
    bool card_service, card_flow;
    int enabled;
  } rows[] = {
      {nullptr, nullptr, true, true, 1},         // unset: the drive's default, on
      {"", "read policy on", true, true, 1},     // an empty value turns everything on
      {"0", "read policy off", false, false, 0},
      {"01", "read policy off", false, false, 0},  // only the first character counts
      {"1", "read policy on", true, true, 1},
  };
  for (const Row& r : rows) {
    std::vector<std::string> want = {"entry orvandale.field-pacing 8004b54c",
                                     "activation orvandale.battling-draw-distance", "read policy"};
    if (r.map_switch) want.push_back(r.map_switch);
    if (r.card_service) want.push_back("vblank hook");
    if (r.card_flow) {
      want.push_back("entry orvandale.card-flow.bu-init 80040464");
      want.push_back("entry orvandale.card-flow.vsync 8004b54c");  // after the field pacing at that address
      want.push_back("entry orvandale.card-flow.store 80040554");
    }
    want.push_back("indexed-file handler orvandale");
    want.push_back("policy available 1 enabled " + std::to_string(r.enabled));
    std::ostringstream got, expected;
    for (const std::string& line : child_lines(r.value)) got << line << "\n";
    for (const std::string& line : want) expected << line << "\n";
    EXPECT_EQ(got.str(), expected.str()) << (r.value ? r.value : "(unset)");
  }
}

}  // namespace

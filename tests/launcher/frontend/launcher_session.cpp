// One whole launcher run for the front-end tests: the test host record of
// frontend_harness.h over the folder given, valeth_launcher_run_window with
// the environment's DUD_SCRIPT, and its result, the image path and the
// settings block (as hex) written to the result file.
// With "gamepad" player 1 plays on a gamepad (so PLAY prepares its
// profile in input.ini, and the result says whether input.ini holds it).
// With "setup" the run is a player's first run of a host with setup jobs:
// nothing chosen yet, the program's own BIOS and disc checks, a rebuild job
// that succeeds at once (so the setup wizard offers "Continue to
// launcher"), and the folder given as the executable's folder, where the
// launcher leaves its selection files.
//   launcher_session <result file> <folder> [gamepad|setup]
#include <stdio.h>
#include <string.h>

#include <string>

#include "frontend_harness.h"
#include "launcher/core/launcher_entry.h"
#include "launcher/core/launcher_files.h"
#include "runtime/disc/boot/launcher_checks.h"

namespace {

const char* const kPadGuid = "03000000aaaaaaaa0000111122223333";
std::string g_built_game;  // what the rebuild job names

int rebuild_at_once(const char*, char* out, size_t out_size, char*, size_t, ValethLauncherProgressFn, void*) {
  snprintf(out, out_size, "%s", g_built_game.c_str());
  return 1;
}

// The first run of a host with setup jobs, from a folder with nothing chosen.
void make_setup_host(launcher_test::TestHost& t, const std::string& folder) {
  remove(t.image_path.c_str());
  t.image_path.clear();
  t.settings.bios_path[0] = '\0';
  t.host.bios_check = psx_launcher_bios_check;
  t.host.disc_check = psx_launcher_disc_check;
  t.host.sbi_import = psx_launcher_sbi_import;
  t.host.media_noun = "Disc";
  t.host.build_jobs_available = 1;
  g_built_game = folder + "/corvane";
  t.host.rebuild = rebuild_at_once;
  launcher_set_exe_dir(folder.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode = argc == 4 ? argv[3] : "";
  if (argc < 3 || argc > 4 || (argc == 4 && strcmp(mode, "gamepad") != 0 && strcmp(mode, "setup") != 0)) {
    fprintf(stderr, "usage: launcher_session <result file> <folder> [gamepad|setup]\n");
    return 2;
  }
  launcher_test::TestHost host(argv[2]);
  if (strcmp(mode, "gamepad") == 0) {
    host.settings.source_kind[0] = 2;
    snprintf(host.settings.pad_guid[0], sizeof host.settings.pad_guid[0], "%s", kPadGuid);
  } else if (strcmp(mode, "setup") == 0) {
    make_setup_host(host, argv[2]);
  }
  char out[1024] = "";
  const int result = valeth_launcher_run_window(nullptr, &host.settings, &host.host, nullptr, host.image_path.c_str(),
                                                out, sizeof out);
  FILE* f = fopen(argv[1], "w");
  if (!f) return 1;
  std::string input_ini;
  if (FILE* in = fopen((std::string(argv[2]) + "/input.ini").c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, in)) > 0;) input_ini.append(buf, n);
    fclose(in);
  }
  const bool profile = input_ini.find(kPadGuid) != std::string::npos;
  fprintf(f, "result=%d\nimage=%s\nprofile=%d\nblock=", result, out, profile);
  const auto* bytes = reinterpret_cast<const unsigned char*>(&host.settings);
  for (size_t i = 0; i < sizeof host.settings; ++i) fprintf(f, "%02x", bytes[i]);
  fprintf(f, "\n");
  fclose(f);
  return 0;
}

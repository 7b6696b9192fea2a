// One whole launcher run for the front-end tests: the test host record of
// frontend_harness.h over the folder given, valeth_launcher_run_window with
// the environment's DUD_SCRIPT, and its result, the image path and the
// settings block (as hex) written to the result file.
// With "gamepad" player 1 plays on a gamepad (so PLAY prepares its
// profile in input.ini, and the result says whether input.ini holds it).
//   launcher_session <result file> <folder> [gamepad]
#include <stdio.h>
#include <string.h>

#include <string>

#include "frontend_harness.h"
#include "launcher/core/launcher_entry.h"

namespace {
const char* const kPadGuid = "03000000aaaaaaaa0000111122223333";
}

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    fprintf(stderr, "usage: launcher_session <result file> <folder> [gamepad]\n");
    return 2;
  }
  launcher_test::TestHost host(argv[2]);
  if (argc == 4 && strcmp(argv[3], "gamepad") == 0) {
    host.settings.source_kind[0] = 2;
    snprintf(host.settings.pad_guid[0], sizeof host.settings.pad_guid[0], "%s", kPadGuid);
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

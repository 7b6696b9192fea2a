// Text translation settings (see text_xlate.h). No translation folder is
// read in this build, so every text shows as the game wrote it.
#include "mods/runtime/text_xlate.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct TextXlateState {
  std::string project_root;
  std::string language = "en";
  int capture = 0;
};

TextXlateState s_xlate;

}  // namespace

void text_xlate_init(const char* project_root, const char* language) {
  s_xlate.project_root = project_root ? project_root : "";
  const char* env = std::getenv("PSX_LANG");
  text_xlate_set_language(env && *env ? env : language);
  const char* capture = std::getenv("PSX_XLATE_CAPTURE");
  s_xlate.capture = capture && *capture && std::strcmp(capture, "0") != 0;
}

void text_xlate_set_language(const char* language) { s_xlate.language = language && *language ? language : "en"; }
const char* text_xlate_language(void) { return s_xlate.language.c_str(); }
int text_xlate_capture_enabled(void) { return s_xlate.capture; }

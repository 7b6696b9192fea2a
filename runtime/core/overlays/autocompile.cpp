// Autocompile configuration, backend resolution, the compiler search and the
// code provider (see autocompile.h); the worker itself is autocompile_worker.cpp.
#include "runtime/core/overlays/autocompile.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

// Keeps the autocompile settings, decides between the gcc and tcc backends, finds a C compiler on
// PATH and publishes the code provider. All but the mode variable here lives in s_ac, and the
// accessors return pointers into it, so a later configure call changes the text behind them.
// code_provider_init resolves the backend and then makes the provider active. The provider's
// functions only forward to the autocompile entry points.
PSX_DEFINE int32_t g_psx_cps_mode = 0;

namespace {

struct AutocompileState {
  char command[4096] = "";
  char working_dir[512] = "";
  char cache_dir[512] = "";
  char captures[512] = "";
  // Reported by overlay_backend_active until overlay_backend_resolve has run.
  int backend = OVERLAY_BACKEND_GCC;
  char backend_message[256] = "";
  bool compiler_searched = false;
  std::string compiler;
  // Null until code_provider_init; then it points at the static kProvider and is not owned.
  const PsxCodeProvider* provider = nullptr;
};

AutocompileState s_ac;

// Text that does not fit is cut to size - 1 characters and still terminated; null is stored as an
// empty string.
void copy_text(char* out, size_t size, const char* text) { snprintf(out, size, "%s", text ? text : ""); }

int wish_of(const char* text) {
  if (!text) return OVERLAY_BACKEND_AUTO;
  if (!strcmp(text, "gcc")) return OVERLAY_BACKEND_GCC;
  if (!strcmp(text, "tcc")) return OVERLAY_BACKEND_TCC;
  if (!strcmp(text, "auto-no-gcc")) return OVERLAY_BACKEND_AUTO_NO_GCC;
  return OVERLAY_BACKEND_AUTO;
}

// Tells a real "auto" from unknown text, which wish_of also maps to auto. The text must not be
// null.
bool known_wish(const char* text) {
  return !strcmp(text, "gcc") || !strcmp(text, "tcc") || !strcmp(text, "auto-no-gcc") || !strcmp(text, "auto");
}

// One directory of PATH: the first of gcc, cc and clang there.
bool find_compiler_in(const char* dir, size_t length) {
  char candidate[PATH_MAX];
  for (const char* name : {"gcc", "cc", "clang"}) {
    // An empty PATH entry stands for the current directory.
    if (length == 0) snprintf(candidate, sizeof candidate, "./%s", name);
    else snprintf(candidate, sizeof candidate, "%.*s/%s", int(length), dir, name);
    struct stat st;
    // Directories can pass the X_OK test too, so the regular-file test is needed.
    if (stat(candidate, &st) != 0 || !S_ISREG(st.st_mode) || access(candidate, X_OK) != 0) continue;
    char resolved[PATH_MAX];
    // The absolute path stays usable after a change of working directory, even for a "./gcc"
    // candidate.
    if (!realpath(candidate, resolved)) continue;
    s_ac.compiler = resolved;
    return true;
  }
  return false;
}

void find_compiler() {
  // Set before the search, so a failed search is remembered and not repeated.
  s_ac.compiler_searched = true;
  const char* path = getenv("PATH");
  if (!path) return;
  // Walks the entries between colons. "/usr/bin:" gives a first length of 8 and then an empty last
  // entry of length 0.
  for (const char* p = path;;) {
    const char* colon = strchr(p, ':');
    const size_t length = colon ? size_t(colon - p) : strlen(p);
    // Entries of 480 bytes or more are passed over, and the first directory with a usable compiler
    // ends the search.
    if (length < 480 && find_compiler_in(p, length)) return;
    if (!colon) return;
    p = colon + 1;
  }
}

int provider_configured(void) { return autocompile_configured(); }
int provider_request(void) { return autocompile_request(); }
int provider_busy(void) { return autocompile_busy(); }
void provider_poll(void) { autocompile_poll_main(); }

const PsxCodeProvider kProvider = {"gcc", provider_configured, provider_request, provider_busy, provider_poll};

}  // namespace

int overlay_backend_resolve(const char* setting, int gcc_toolchain) {
  int wish = wish_of(setting);
  const char* env = getenv("PSX_OVERLAY_BACKEND");
  // The environment overrides the setting only with a known name: "foo" leaves a setting of "tcc"
  // in force.
  if (env && *env && known_wish(env)) wish = wish_of(env);
  switch (wish) {
    case OVERLAY_BACKEND_GCC: s_ac.backend = OVERLAY_BACKEND_GCC; break;
    // Only auto depends on the toolchain flag; an explicit gcc is kept even when gcc_toolchain is
    // 0.
    case OVERLAY_BACKEND_AUTO: s_ac.backend = gcc_toolchain ? OVERLAY_BACKEND_GCC : OVERLAY_BACKEND_TCC; break;
    default: s_ac.backend = OVERLAY_BACKEND_TCC; break;
  }
  snprintf(s_ac.backend_message, sizeof s_ac.backend_message,
           "backend resolved: want=%s effective=%s (gcc_toolchain=%d)", overlay_backend_name(wish),
           overlay_backend_name(s_ac.backend), gcc_toolchain ? 1 : 0);
  return s_ac.backend;
}

int overlay_backend_active(void) { return s_ac.backend; }

const char* overlay_backend_name(int kind) {
  switch (kind) {
    case OVERLAY_BACKEND_GCC: return "gcc";
    case OVERLAY_BACKEND_TCC: return "tcc";
    case OVERLAY_BACKEND_AUTO_NO_GCC: return "auto-no-gcc";
    default: return "auto";
  }
}

const char* overlay_backend_message(void) { return s_ac.backend_message; }

const char* autocompile_c_compiler(void) {
  // The search runs on first use only, so the returned pointer stays valid and later changes to
  // PATH have no effect.
  if (!s_ac.compiler_searched) find_compiler();
  return s_ac.compiler.empty() ? nullptr : s_ac.compiler.c_str();
}

int autocompile_toolchain_available(void) { return autocompile_c_compiler() ? 1 : 0; }

// Replaces both texts. A null or empty command makes autocompile_configured return 0.
void autocompile_configure(const char* command, const char* working_dir) {
  copy_text(s_ac.command, sizeof s_ac.command, command);
  copy_text(s_ac.working_dir, sizeof s_ac.working_dir, working_dir);
}

void autocompile_set_cache_paths(const char* cache_dir, const char* captures) {
  copy_text(s_ac.cache_dir, sizeof s_ac.cache_dir, cache_dir);
  copy_text(s_ac.captures, sizeof s_ac.captures, captures);
}

int autocompile_configured(void) { return s_ac.command[0] != '\0'; }
const char* autocompile_command(void) { return s_ac.command; }
const char* autocompile_working_dir(void) { return s_ac.working_dir; }

const char* autocompile_cache_dir(void) { return s_ac.cache_dir; }
const char* autocompile_captures_path(void) { return s_ac.captures; }

const PsxCodeProvider* code_provider_init(const char* backend_setting, int gcc_toolchain) {
  overlay_backend_resolve(backend_setting, gcc_toolchain);
  s_ac.provider = &kProvider;
  return s_ac.provider;
}

// Null before code_provider_init has run.
const PsxCodeProvider* code_provider_active(void) { return s_ac.provider; }

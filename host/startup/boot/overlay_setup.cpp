// Overlay code provision at start-up (see overlay_setup.h). Failures to
// create the store's folders are reported and the run goes on; only a store
// path the capture store refuses outright, or a tool-chain command that
// cannot be formed, ends start-up.
#include "host/startup/boot/overlay_setup.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "config/overlay_codegen_hash.h"
#include "host/startup/settings/env_file.h"
#include "host/startup/game_config/game_config_phase.h"
#include "host/startup/settings/paths.h"
#include "runtime/core/overlays/autocompile.h"
#include "runtime/core/overlays/data_shards.h"
#include "runtime/core/util/env_switch.h"
#include "runtime/core/overlays/overlay_cache.h"
#include "runtime/core/overlays/overlay_capture.h"
#include "runtime/core/overlays/overlay_loader.h"
#include "runtime/disc/game_identity.h"

namespace fs = std::filesystem;
using CorvaneV4::GameConfig;

namespace {

// The error_code overload keeps a failed lookup, such as a folder that may not be read, from
// throwing; it counts as not existing.
bool entry_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// A variable that is set but empty counts as unset, so callers need only test for null.
const char* env_value(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// An explicit captures file wins, then the capture root with a folder per game id, then the
// program's folder. With root "/caps" and id "abc" the store is "/caps/abc/overlay_captures.json".
fs::path capture_store(const GameConfig& c, const fs::path& program_dir) {
  const fs::path fallback = program_dir / "overlay_captures.json";
  const HostCaptureLocation where = host_capture_location(c.project_root, program_dir);
  fs::path store = !where.captures_file.empty()  ? where.captures_file
                   : !where.capture_root.empty() ? where.capture_root / c.id / "overlay_captures.json"
                                                 : fallback;
  std::error_code ec;
  fs::create_directories(store.parent_path(), ec);
  // A folder that already exists is not an error here, so the fallback is taken only when the
  // folder is really unavailable.
  if (ec) {
    std::fprintf(stderr, "corvane: cannot create overlay capture store %s: %s\n", store.parent_path().c_str(),
                 ec.message().c_str());
    return fallback;
  }
  return store.lexically_normal();
}

// The capture path is set before capture is enabled. The path finally accepted goes back through
// store_out, because the autocompile command has to read the same file that capture writes.
void setup_capture(const GameConfig& c, const fs::path& program_dir, fs::path* store_out) {
  fs::path store = capture_store(c, program_dir);
  // A refused path is retried once with the file beside the program; a second refusal throws and
  // ends start-up.
  if (!overlay_capture_set_path(store.c_str())) {
    store = program_dir / "overlay_captures.json";
    if (!overlay_capture_set_path(store.c_str())) throw std::runtime_error("overlay capture path exceeds runtime limit");
  }
  *store_out = store;
  const fs::path coverage = program_dir / "overlays_static_coverage.json";
  // A variable that is already set wins, even when empty, because only null is tested here, unlike
  // in env_value.
  if (!std::getenv("PSX_OVERLAY_STATIC_COVERAGE") && entry_exists(coverage))
    setenv("PSX_OVERLAY_STATIC_COVERAGE", coverage.c_str(), 1);
  overlay_capture_set_enabled(1);
  std::printf("corvane: additive overlay capture store = %s (+ .d history)\n", store.c_str());

  const bool history = c.runtime.overlay_capture_history;
  fs::path persist;
  // Joining paths keeps an absolute persist folder as it is; only a relative one lands under the
  // project root.
  if (!c.runtime.overlay_capture_persist_dir.empty()) persist = c.project_root / c.runtime.overlay_capture_persist_dir;
  if (history && !persist.empty()) {
    std::error_code ec;
    fs::create_directories(persist, ec);
    if (ec) std::fprintf(stderr, "corvane: cannot create overlay capture history %s: %s\n", persist.c_str(),
                         ec.message().c_str());
  }
  // Called even with history off or after the folder could not be created; null tells it that no
  // persist folder is configured.
  overlay_capture_configure_history(history, persist.empty() ? nullptr : persist.c_str(), c.id.c_str());
}

void setup_loader(const GameConfig& c, const fs::path& cache_dir) {
  overlay_loader_init(cache_dir.c_str(), c.id.c_str(), CorvaneV4::overlay_codegen_config_hash(c));
  char ns[PSX_GAME_IDENTITY_NAMESPACE_BYTES];
  // Data shards are started only when a cache namespace could be formed from the game identity and
  // fits the buffer.
  if (psx_game_identity_cache_namespace(ns, sizeof ns)) ds_init(cache_dir.c_str(), ns);  // data-shard files
  for (uint32_t address : c.runtime.overlay_native_block) overlay_loader_native_block_add(address);
  const size_t n = c.runtime.overlay_native_block.size();
  if (n > 0) std::printf("corvane: overlay native blocklist seeded with %zu entr%s\n", n, n == 1 ? "y" : "ies");
  // Automatic capture starts off; setup_autocompile turns it on once there is a command to use
  // what it captures.
  overlay_autocapture_set_enabled(0);
}

// The build's own identity as the tool-chain checks it.
void identity_texts(HostAutocompileCommand* cmd) {
  // Each buffer holds 64 hexadecimal digits, the length of a SHA-256, and the terminating zero.
  char game[65], manifest[65];
  const PsxGameIdentity* id = psx_game_identity_runtime();
  if (!id || !psx_game_identity_format_hex(id, game, manifest))
    throw std::runtime_error("overlay autocompile requires complete game and manifest identities");
  cmd->game_sha256 = game;
  cmd->manifest_sha256 = manifest;
}

// The command for the backend, or empty for none.
std::string choose_command(const GameConfig& c, const fs::path& program_dir, const fs::path& cache_dir,
                           const fs::path& store, bool checkout, bool eligible, int backend) {
  // A command from the game's configuration comes first in either tier. Otherwise the TCC tier
  // builds one from the tools beside the program, and the other path builds one from the source
  // checkout under the project root.
  const fs::path root = c.project_root;
  HostAutocompileCommand cmd;
  cmd.captures = store;
  cmd.game_toml = g_active_config_path ? fs::path(g_active_config_path) : fs::path();
  cmd.out_dir = cache_dir;
  cmd.cps = g_psx_cps_mode != 0;
  if (backend == OVERLAY_BACKEND_TCC) {
    // The flag is tested, not the text, so a command configured as empty is returned as such and
    // leaves autocompile off.
    if (c.runtime.has_overlay_autocompile_cmd_tcc) return c.runtime.overlay_autocompile_cmd_tcc;
    const fs::path tools = program_dir / "overlay_toolchain";
    const fs::path python = tools / "python" / "bin" / "python3";
    // Returning before identity_texts matters: without the bundled Python no identity is needed,
    // and a build lacking one can still start.
    if (!entry_exists(python)) {
      std::printf("corvane: tcc tier active but no bundled toolchain at %s (overlay gaps -> interpreter)\n",
                  tools.c_str());
      return {};
    }
    identity_texts(&cmd);
    cmd.interpreter = host_shell_quote(python.string());
    cmd.script = tools / "compile_overlays.py";
    cmd.zudeduiler = tools / "corvane-game";
    cmd.runtime_include = tools / "include";
    cmd.out_dir = program_dir / "cache";
    cmd.tcc = true;
    cmd.compiler = tools / "tcc" / "tcc";
    const std::string text = host_autocompile_command(cmd);
    std::printf("corvane: tcc tier using bundled toolchain (%s)\n", tools.c_str());
    return text;
  }
  if (c.runtime.has_overlay_autocompile_cmd) return c.runtime.overlay_autocompile_cmd;
  // No command can be built without both the checkout's tools and a usable tool-chain; the empty
  // result leaves autocompile off instead of failing.
  if (!checkout || !eligible) return {};
  identity_texts(&cmd);
  cmd.script = root / "corvane" / "tools" / "compile_overlays.py";
  cmd.zudeduiler = root / "corvane" / "zudeduiler" / "build" / "corvane-game";
  cmd.runtime_include = root / "corvane" / "runtime" / "include";
  const char* compiler = autocompile_c_compiler();
  if (!compiler) throw std::runtime_error("overlay autocompile selected GCC tier without a C compiler");
  cmd.compiler = compiler;
  const std::string text = host_autocompile_command(cmd);
  std::printf("corvane: gcc tier using source-checkout toolchain\n");
  return text;
}

// Settles the backend first, then the command, then the environment's say over it, and starts the
// code provider last, whether or not a command was configured.
void setup_autocompile(const GameConfig& c, const fs::path& program_dir, const fs::path& cache_dir,
                       const fs::path& store) {
  const fs::path root = c.project_root;
  const bool checkout = entry_exists(root / "corvane" / "tools" / "compile_overlays.py") &&
                        entry_exists(root / "corvane" / "zudeduiler" / "build" / "corvane-game") &&
                        entry_exists(root / "corvane" / "runtime" / "include");
  // A configured command stands in for the checkout, but a tool-chain must be available either
  // way: a checkout without one is not eligible.
  const bool eligible = autocompile_toolchain_available() && (c.runtime.has_overlay_autocompile_cmd || checkout);
  const char* backend_setting = c.runtime.overlay_backend.empty() ? nullptr : c.runtime.overlay_backend.c_str();
  const int backend = overlay_backend_resolve(backend_setting, eligible);

  std::string command = choose_command(c, program_dir, cache_dir, store, checkout, eligible, backend);
  // Replaces whatever choose_command returned, including an empty command, so the variable alone
  // can turn autocompile on.
  if (const char* env = env_value("PSX_OVERLAY_AUTOCOMPILE_CMD")) {
    command = env;
    std::printf("corvane: overlay autocompile command overridden by environment\n");
  }
  // Tested before the command, so this switch wins over both the configuration and the command
  // variable.
  if (psx_env_switch_on("PSX_OVERLAY_AUTOCOMPILE_OFF")) {
    std::printf("corvane: overlay autocompile disabled by environment\n");
  } else if (!command.empty()) {
    autocompile_set_cache_paths(cache_dir.c_str(), store.c_str());
    const char* cwd = env_value("PSX_OVERLAY_AUTOCOMPILE_CWD");
    const std::string working_dir = cwd ? cwd : root.string();
    autocompile_configure(command.c_str(), working_dir.c_str());
    overlay_autocapture_set_enabled(1);
    std::printf("corvane: overlay autocompile enabled (%s, activation next launch); cache=%s; captures=%s\n",
                overlay_backend_name(backend), cache_dir.c_str(), store.c_str());
  }

  code_provider_init(backend_setting, eligible);
  if (autocompile_request_plan_repair(overlay_loader_current_plan_cache_ready()))
    std::printf("corvane: rebuilding overlay repairs for the current hook plan\n");
}

}  // namespace

// Single quotes stop the shell from expanding anything inside. A quote in the text closes the
// string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string host_shell_quote(const std::string& text) {
  std::string out = "'";
  for (char ch : text) {
    if (ch == '\'') out += "'\\''";
    else out += ch;
  }
  return out + "'";
}

std::string host_autocompile_command(const HostAutocompileCommand& c) {
  const auto q = [](const fs::path& p) { return host_shell_quote(p.string()); };
  // The interpreter goes in unquoted, which is why choose_command quotes the bundled Python's path
  // itself; the script and the other paths are quoted here.
  std::string s = c.interpreter + " " + q(c.script);
  s += " --captures " + q(c.captures);
  s += " --game-toml " + q(c.game_toml.empty() ? fs::path("game.toml") : c.game_toml);
  s += " --game-identity-sha256 " + host_shell_quote(c.game_sha256);
  s += " --manifest-identity-sha256 " + host_shell_quote(c.manifest_sha256);
  s += " --zudeduiler " + q(c.zudeduiler);
  s += " --runtime-include " + q(c.runtime_include);
  s += " --out-dir " + q(c.out_dir);
  if (c.cps) s += " --cps";
  // Both options end in a space because the compiler's path, appended next, is the value of --tcc
  // or --gcc.
  s += c.tcc ? " --compiler tcc --tcc " : " --compiler gcc --gcc ";
  s += q(c.compiler);
  return s;
}

// The order is needed: setup_capture yields the store that the command names, and setup_loader
// switches automatic capture off before setup_autocompile may switch it on. Swapping the last two
// would leave it off.
void host_setup_overlays(const GameConfig& c, const char* program_path) {
  const fs::path program_dir = psx_executable_dir(program_path);
  const fs::path cache_dir = program_dir / "cache";
  fs::path store;
  setup_capture(c, program_dir, &store);
  setup_loader(c, cache_dir);
  setup_autocompile(c, program_dir, cache_dir, store);
}

// Native mod sessions (see native_session.h): preparing a plan's modules,
// the teardown, the retired sessions and the VBlank and savestate
// notifications. Every call into a module goes through call_module, so an
// exception thrown by module code ends there.
#include "mods/runtime/native/native_session.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <system_error>

#include "config/input_file.h"
#include "mods/packages/mod_files.h"
#include "mods/runtime/guarded_writes.h"
#include "mods/runtime/mod_runtime.h"
#include "runtime/core/overlays/overlay_cache.h"

namespace fs = std::filesystem;

// The clock's cycle charge, referenced weakly so that programs which never
// run the guest can link the mod runtime without the whole execution core.
extern "C" void psx_native_mod_advance_cycles(uint32_t cycles) __attribute__((weak));

namespace CorvaneV4 {
namespace {

constexpr uint64_t kMaxModuleBytes = 256ull << 20;

struct NativeState {
  std::unique_ptr<NativeModSession> active;
  std::vector<std::unique_ptr<NativeModSession>> retired;  // oldest first
};

NativeState& native_state() {
  static NativeState state;
  return state;
}

thread_local bool t_skip_once = false;

bool fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// Runs one call into module code; false with the exception's text.
template <class F>
bool call_module(F&& call, std::string* error) {
  try {
    call();
    return true;
  } catch (const std::exception& e) {
    return fail(error, e.what());
  } catch (...) {
    return fail(error, "native mod threw across its C ABI");
  }
}

// The host table's accessors, narrowed to the widths the interface names.
uint8_t host_read_byte(uint32_t address) { return uint8_t(psx_mod_read_byte(address)); }
uint16_t host_read_half(uint32_t address) { return uint16_t(psx_mod_read_half(address)); }
uint32_t host_read_word(uint32_t address) { return psx_mod_read_word(address); }
void host_write_byte(uint32_t address, uint8_t value) { psx_mod_write_byte(address, value); }
void host_write_half(uint32_t address, uint16_t value) { psx_mod_write_half(address, value); }
void host_write_word(uint32_t address, uint32_t value) { psx_mod_write_word(address, value); }

void host_advance_cycles(uint32_t cycles) {
  if (psx_native_mod_advance_cycles) psx_native_mod_advance_cycles(cycles);
}

void fill_host_table(LoadedNativeMod& mod) {
  PsxNativeHostV1& h = mod.host;
  h.size = PSX_NATIVE_HOST_V1_SIZE;
  h.abi_version = PSX_NATIVE_MOD_ABI_VERSION;
  h.context = &mod;
  h.package_id = mod.resolved.package_id.c_str();
  h.feature_id = mod.resolved.module.feature.c_str();
  h.read_byte = host_read_byte;
  h.read_half = host_read_half;
  h.read_word = host_read_word;
  h.write_byte = host_write_byte;
  h.write_half = host_write_half;
  h.write_word = host_write_word;
  h.option = mod_native_get_option;
  h.log = mod_native_log;
  h.advance_cycles = host_advance_cycles;
  h.game_started = psx_mod_game_started;
  h.call_address = mod_native_call_address;
  h.resolve_symbol = mod_native_resolve_symbol;
  h.call_symbol = mod_native_call_symbol;
}

bool same_hooks(const std::vector<ModNativeHook>& a, const std::vector<ModNativeHook>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].address != b[i].address || a[i].expected != b[i].expected || a[i].resume_address != b[i].resume_address)
      return false;
  return true;
}

// The loaded copy equals the plan entry (its `when` conditions aside).
bool same_module(const ModResolution::NativeModule& loaded, const ModResolution::NativeModule& entry) {
  const ModNativeModule &a = loaded.module, &b = entry.module;
  return loaded.package_id == entry.package_id && loaded.options == entry.options && a.feature == b.feature &&
         a.id == b.id && a.file == b.file && a.platform == b.platform && a.sha256 == b.sha256 &&
         same_hooks(a.hooks, b.hooks);
}

bool session_matches(const NativeModSession& session, const ModResolution& plan) {
  if (session.modules.size() != plan.native_modules.size()) return false;
  for (size_t i = 0; i < session.modules.size(); ++i)
    if (!same_module(session.modules[i]->resolved, plan.native_modules[i])) return false;
  return true;
}

// The folder is made private by mkdir itself and must be new, so nothing
// placed there beforehand by someone else can be among the snapshots.
bool create_session_folder(fs::path& folder, std::string* error) {
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  if (ec) return fail(error, "cannot create native session directory");
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  const fs::path path = temp / ("psx-native-" + std::to_string(std::chrono::nanoseconds(now).count()));
  if (::mkdir(path.c_str(), 0700) != 0) return fail(error, "cannot create native session directory");
  folder = path;  // from here on the teardown removes it
  if (::chmod(path.c_str(), 0700) != 0) return fail(error, "cannot create native session directory");
  return true;
}

bool read_module(const fs::path& path, std::vector<uint8_t>& bytes, std::string* error) {
  // Only a regular file opens, and the open never waits on a FIFO.
  const InputFile file = open_input_file(path.c_str());
  const int fd = file.fd;
  if (fd < 0 || file.size == 0 || file.size > kMaxModuleBytes) {
    if (fd >= 0) ::close(fd);
    return fail(error, "cannot read native module: " + path.string());
  }
  bytes.resize(size_t(file.size));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  ::close(fd);
  if (done != bytes.size()) return fail(error, "cannot read complete native module");
  return true;
}

// Writes the checked bytes into a file that must not exist yet.
bool write_snapshot(const fs::path& path, const std::vector<uint8_t>& bytes, std::string* error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(error, "cannot snapshot native library");
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  const bool closed = ::close(fd) == 0;
  if (done != bytes.size() || !closed) return fail(error, "cannot snapshot native library");
  return true;
}

// Loads the snapshot at the canonical path that passed the trust check.
bool open_snapshot(const fs::path& snapshot, const fs::path& folder, void*& library, std::string* error) {
  char canonical[PATH_MAX];
  if (!overlay_path_canonicalize(snapshot.c_str(), canonical, sizeof canonical))
    return fail(error, "cannot load native library: cannot resolve the snapshot in " + folder.string());
  if (!overlay_path_trusted(canonical))
    return fail(error, "cannot load native library: others can write the snapshot or a folder above it: " +
                           folder.string());
  library = ::dlopen(canonical, RTLD_NOW);
  if (!library) {
    const char* text = ::dlerror();
    return fail(error, std::string("cannot load native library: ") + (text ? text : "unknown error"));
  }
  return true;
}

bool register_hooks(NativeModSession& session, LoadedNativeMod& mod, std::string* error) {
  const PsxNativeModV1& d = *mod.descriptor;
  for (const ModNativeHook& hook : mod.resolved.module.hooks) {
    const uint32_t start = hook.address & 0x1FFFFFFF;
    if (hook.resume_address == 0) {
      if (!d.on_function) return fail(error, "function hook requires the hook callback");
      session.function_hooks[start].push_back({&mod, &hook});
      continue;
    }
    if (d.size < PSX_NATIVE_MOD_V1_BLOCK_SIZE || !d.on_block)
      return fail(error, "partial native hook requires the block callback and extended descriptor");
    const uint64_t end = uint64_t(start) + hook.expected.size();
    // The nearest range starting at or after start, and the one before it.
    auto next = session.block_hooks.lower_bound(start);
    if (next != session.block_hooks.end() && next->first < end)
      return fail(error, "partial native hook ranges overlap");
    if (next != session.block_hooks.begin()) {
      auto prev = std::prev(next);
      if (prev->first + uint64_t(prev->second.hook->expected.size()) > start)
        return fail(error, "partial native hook ranges overlap");
    }
    session.block_hooks.emplace(start, NativeHookBinding{&mod, &hook});
  }
  return true;
}

bool load_module(NativeModSession& session, const ModResolution::NativeModule& entry, std::string* error) {
  auto mod = std::make_unique<LoadedNativeMod>();
  mod->resolved = entry;
  const fs::path& file = mod->resolved.module.file;
  std::vector<uint8_t> bytes;
  if (!read_module(file, bytes, error)) return false;
  if (mod_sha256_hex(bytes) != mod->resolved.module.sha256) return fail(error, "native module changed before loading");
  const fs::path snapshot = session.directory / (std::to_string(session.modules.size()) + file.extension().string());
  if (!write_snapshot(snapshot, bytes, error)) return false;
  if (!open_snapshot(snapshot, session.directory, mod->library, error)) return false;
  // Owned from here, so a failure below closes the library in the teardown.
  LoadedNativeMod& m = *mod;
  session.modules.push_back(std::move(mod));

  auto entry_point = reinterpret_cast<PsxNativeModEntryV1>(::dlsym(m.library, "psx_native_mod_v1"));
  if (!entry_point) return fail(error, "native library must export psx_native_mod_v1");
  if (!call_module([&] { m.descriptor = entry_point(); }, error)) return false;
  if (!m.descriptor || m.descriptor->abi_version != PSX_NATIVE_MOD_ABI_VERSION ||
      m.descriptor->size < PSX_NATIVE_MOD_V1_MIN_SIZE) {
    m.descriptor = nullptr;
    return fail(error, "incompatible native mod ABI/descriptor");
  }
  fill_host_table(m);
  return register_hooks(session, m, error);
}

bool start_modules(NativeModSession& session, std::string* error) {
  for (auto& mod : session.modules) {
    mod->started = true;
    if (!mod->descriptor->startup) continue;
    int accepted = 0;
    if (!call_module([&] { accepted = mod->descriptor->startup(mod->descriptor->user, &mod->host); }, error))
      return false;
    if (!accepted) return fail(error, mod->resolved.package_id + ": native mod rejected startup");
  }
  return true;
}

void update_hook_flags() {
  const NativeModSession* s = native_state().active.get();
  g_mod_native_blocks_hooked = s && !s->block_hooks.empty() ? 1 : 0;
  g_mod_native_functions_hooked = s && !s->function_hooks.empty() ? 1 : 0;
}

// The new session becomes active; the old one goes now or, while one of
// its calls runs, once that call has returned.
void install(std::unique_ptr<NativeModSession> next) {
  NativeState& st = native_state();
  std::unique_ptr<NativeModSession> old = std::move(st.active);
  st.active = std::move(next);
  update_hook_flags();
  if (old && old->in_flight != 0) st.retired.push_back(std::move(old));
  old.reset();
  mod_native_collect_retired();
}

// Calls one notification on every module of the active session.
template <class Pick>
void notify_modules(Pick pick, const char* what) {
  NativeModSession* s = native_state().active.get();
  if (!s) return;
  ++s->in_flight;
  for (size_t i = 0; i < s->modules.size(); ++i) {
    LoadedNativeMod& mod = *s->modules[i];
    void (*callback)(void*) = pick(*mod.descriptor);
    if (!callback) continue;
    std::string error;
    if (!call_module([&] { callback(mod.descriptor->user); }, &error))
      std::fprintf(stderr, "corvane: native mod %s/%s %s: %s\n", mod.resolved.package_id.c_str(),
                   mod.resolved.module.id.c_str(), what, error.c_str());
  }
  --s->in_flight;
  mod_native_collect_retired();
}

}  // namespace

NativeModSession::~NativeModSession() {
  function_hooks.clear();
  while (!modules.empty()) {
    std::unique_ptr<LoadedNativeMod> mod = std::move(modules.back());
    modules.pop_back();
    if (mod->started && mod->descriptor && mod->descriptor->shutdown) {
      try {
        mod->descriptor->shutdown(mod->descriptor->user);
      } catch (...) {
      }
    }
    if (mod->library) ::dlclose(mod->library);
  }
  if (!directory.empty()) {
    std::error_code ec;
    fs::remove_all(directory, ec);
  }
  block_hooks.clear();
}

bool mod_native_prepare(const ModResolution& plan, std::string* error) {
  if (!plan.ok) return fail(error, "cannot load an invalid native mod plan");
  NativeState& st = native_state();
  if (st.active && session_matches(*st.active, plan)) return true;
  try {
    auto next = std::make_unique<NativeModSession>();
    next->activated = st.active && st.active->activated;
    if (!plan.native_modules.empty()) {
      if (!create_session_folder(next->directory, error)) return false;
      for (const auto& entry : plan.native_modules)
        if (!load_module(*next, entry, error)) return false;
      if (!start_modules(*next, error)) return false;
    }
    install(std::move(next));
    return true;
  } catch (const std::exception& e) {
    return fail(error, e.what());
  }
}

void mod_native_reset() {
  install(nullptr);
  t_skip_once = false;
}

void mod_native_activate() {
  if (NativeModSession* s = native_state().active.get()) s->activated = true;
}

void mod_native_vblank() {
  const NativeModSession* s = native_state().active.get();
  if (!s || !s->activated || !psx_mod_game_started()) return;
  notify_modules([](const PsxNativeModV1& d) { return d.on_vblank; }, "on_vblank");
}

void mod_native_savestate_loaded() {
  const NativeModSession* s = native_state().active.get();
  if (!s || !s->activated) return;
  notify_modules([](const PsxNativeModV1& d) { return d.on_savestate_loaded; }, "on_savestate_loaded");
}

NativeModSession* mod_native_active_session() { return native_state().active.get(); }

void mod_native_collect_retired() {
  auto& retired = native_state().retired;
  std::erase_if(retired, [](const std::unique_ptr<NativeModSession>& s) { return s->in_flight == 0; });
}

size_t mod_native_retired_count() { return native_state().retired.size(); }

bool& mod_native_skip_once() { return t_skip_once; }

}  // namespace CorvaneV4

using CorvaneV4::LoadedNativeMod;

void mod_native_log(void* context, const char* text) {
  if (!context || !text) return;
  const auto& mod = *static_cast<const LoadedNativeMod*>(context);
  std::fprintf(stderr, "native mod %s/%s: %s\n", mod.resolved.package_id.c_str(), mod.resolved.module.id.c_str(), text);
}

int mod_native_get_option(void* context, const char* id, char* out, uint32_t capacity) {
  if (!context || !id || !out || capacity == 0) return 0;
  const auto& options = static_cast<const LoadedNativeMod*>(context)->resolved.options;
  const auto it = options.find(id);
  if (it == options.end() || it->second.size() >= capacity) return 0;
  std::memcpy(out, it->second.c_str(), it->second.size() + 1);
  return 1;
}


// Native mod sessions: the set of native modules that a committed plan
// loaded, with the hooks they registered.
//
// Each module file is read, checked against the plan's digest, written into
// a private session folder (created 0700 under the temporary directory,
// refused when it already exists) from the very buffer that was checked,
// proved private to this user and only then loaded: dlopen runs the
// library's initialisers, so no check may follow it. One session is active at
// a time; a session replaced while one of its callbacks is still running is
// retired and destroyed once that call returns. Everything here runs on the
// guest's thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mods/packages/mod_resolution.h"
#include "mods/runtime/native/psx_native_mod.h"
#include "runtime/core/export.h"

namespace CorvaneV4 {

struct LoadedNativeMod {
  ModResolution::NativeModule resolved;  // hook bindings point into its hooks
  PsxNativeHostV1 host{};
  const PsxNativeModV1* descriptor = nullptr;
  void* library = nullptr;  // dlopen handle of the snapshot
  bool started = false;     // set just before startup, whatever it answers
};

struct NativeHookBinding {
  LoadedNativeMod* module = nullptr;
  const ModNativeHook* hook = nullptr;
};

struct NativeModSession {
  std::vector<std::unique_ptr<LoadedNativeMod>> modules;  // load order
  // Physical guest address -> the function hooks there, in registration order.
  std::map<uint32_t, std::vector<NativeHookBinding>> function_hooks;
  // Physical start -> the partial hook there; ranges never overlap.
  std::map<uint32_t, NativeHookBinding> block_hooks;
  std::filesystem::path directory;  // empty without modules
  bool activated = false;
  int32_t in_flight = 0;  // module calls of this session now running

  NativeModSession() = default;
  NativeModSession(const NativeModSession&) = delete;
  NativeModSession& operator=(const NativeModSession&) = delete;
  ~NativeModSession();  // shuts the started modules down in reverse order
};

// Makes the active session match the plan's native modules: true also when
// nothing had to change; false with the reason, the previous session staying.
bool mod_native_prepare(const ModResolution& plan, std::string* error);
// No session; the skip-once flag is cleared.
void mod_native_reset();
// Hooks and VBlank callbacks run only in an activated session.
void mod_native_activate();
// Each module's on_vblank, in load order, while the game runs.
void mod_native_vblank();
// Each module's on_savestate_loaded, in load order (also before the game runs).
void mod_native_savestate_loaded();
// The active session, or null.
NativeModSession* mod_native_active_session();
// Destroys the retired sessions whose calls have returned.
void mod_native_collect_retired();
// How many retired sessions are still alive.
size_t mod_native_retired_count();
// Set by a function hook that lets the guest's own code run once.
bool& mod_native_skip_once();

}  // namespace CorvaneV4

// Host services of the table (context: the module's LoadedNativeMod).
// Writes "native mod <package>/<module>: <text>" to standard error.
PSX_API void mod_native_log(void* context, const char* text);
// 1 with the option's value and a NUL in out when it is one of the module's
// options and fits; else 0.
PSX_API int mod_native_get_option(void* context, const char* id, char* out, uint32_t capacity);
// Guest calls and symbols for modules (native_hooks.cpp): see the results
// of a guest call there.
PSX_API int mod_native_call_address(void* host, PsxNativeRegs* regs, uint32_t address, const uint32_t* args,
                                    uint32_t count, PsxNativeCallResult* result);
PSX_API int mod_native_resolve_symbol(void* context, const char* symbol, uint32_t* address);
PSX_API int mod_native_call_symbol(void* host, PsxNativeRegs* regs, const char* symbol, const uint32_t* args,
                                   uint32_t count, PsxNativeCallResult* result);

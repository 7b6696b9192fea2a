// The generated game and overlay glue as the fallback chain and the
// interpreter reach it: a program built without game code (tools, tests of
// the runtime alone) has no glue, so the chain answers "no compiled code"
// instead of failing to link. C++ only.
#pragma once

#include <stdint.h>

#include "runtime/core/cpu_context.h"

extern "C" {
int psx_game_address_in_text(uint32_t address) __attribute__((weak));
int psx_game_is_function_entry(uint32_t address) __attribute__((weak));
int psx_game_text_native_ok(uint32_t address) __attribute__((weak));
int psx_game_text_native_ok_full(uint32_t address) __attribute__((weak));
int psx_dispatch_game_compiled(PsxCpuContext* ctx, uint32_t address) __attribute__((weak));
int psx_dispatch_game_compiled_text_ok(PsxCpuContext* ctx, uint32_t address) __attribute__((weak));
int psx_overlay_dispatch(PsxCpuContext* ctx, uint32_t address) __attribute__((weak));
int psx_overlay_static_can_dispatch(uint32_t address) __attribute__((weak));
int psx_overlay_static_image_known(uint32_t address) __attribute__((weak));
int psx_overlay_static_code_at(uint32_t address) __attribute__((weak));
// The overlay loader's dispatch of loaded compiled shards and its nested
// call, when the program has one.
int overlay_loader_dispatch(PsxCpuContext* ctx, uint32_t pc) __attribute__((weak));
int overlay_loader_call_native(PsxCpuContext* ctx, uint32_t target) __attribute__((weak));
int overlay_loader_call_declines_early(uint32_t target) __attribute__((weak));
}

namespace glue {

inline bool in_text(uint32_t a) { return psx_game_address_in_text && psx_game_address_in_text(a); }
inline bool function_entry(uint32_t a) { return psx_game_is_function_entry && psx_game_is_function_entry(a); }
inline bool text_native_ok(uint32_t a) { return psx_game_text_native_ok && psx_game_text_native_ok(a); }
inline bool text_native_ok_full(uint32_t a) { return psx_game_text_native_ok_full && psx_game_text_native_ok_full(a); }
inline bool dispatch_game(PsxCpuContext* ctx, uint32_t a) {
  return psx_dispatch_game_compiled && psx_dispatch_game_compiled(ctx, a);
}
// dispatch_game right after text_native_ok(a) answered yes: the guard's
// answer stands, so it is not asked twice.
inline bool dispatch_game_text_ok(PsxCpuContext* ctx, uint32_t a) {
  if (psx_dispatch_game_compiled_text_ok) return psx_dispatch_game_compiled_text_ok(ctx, a);
  return dispatch_game(ctx, a);
}
inline bool overlay_dispatch(PsxCpuContext* ctx, uint32_t a) {
  if (overlay_loader_dispatch) return overlay_loader_dispatch(ctx, a) != 0;
  return psx_overlay_dispatch && psx_overlay_dispatch(ctx, a);
}
inline bool overlay_call_native(PsxCpuContext* ctx, uint32_t a) {
  return overlay_loader_call_native && overlay_loader_call_native(ctx, a);
}
// Without the loader every call declines at once.
inline bool overlay_call_declines_early(uint32_t a) {
  return !overlay_loader_call_declines_early || overlay_loader_call_declines_early(a);
}
// Without glue no overlay is linked, so no address is refused to the loader.
inline bool overlay_can_dispatch(uint32_t a) { return psx_overlay_static_can_dispatch && psx_overlay_static_can_dispatch(a); }
inline bool overlay_known(uint32_t a) { return psx_overlay_static_image_known && psx_overlay_static_image_known(a); }
inline bool overlay_code_at(uint32_t a) { return psx_overlay_static_code_at && psx_overlay_static_code_at(a); }

}  // namespace glue

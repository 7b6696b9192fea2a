/* The native render mode: how much of the game's rendering the native path
 * takes over (0 original, 1 shadow beside the original rendering, 2 native
 * replacing guest draws), parsed from its three sources, and the mode
 * control through which the render authority switches presentation at a
 * scene boundary while the host keeps frame interpolation and smoothing
 * consistent. One control per process, owned by the host; the guest
 * (main) thread alone uses it. Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "runtime/core/export.h"

typedef enum NativeRenderMode {
  NATIVE_RENDER_MODE_ORIGINAL = 0,
  NATIVE_RENDER_MODE_SHADOW = 1,
  NATIVE_RENDER_MODE_NATIVE = 2,
} NativeRenderMode;

typedef enum NativeRenderPresentationGateReason {
  NATIVE_RENDER_GATE_NONE = 0,
  NATIVE_RENDER_GATE_REQUESTED_ORIGINAL = 1,
  NATIVE_RENDER_GATE_OPENGL_REQUIRED = 2,
  NATIVE_RENDER_GATE_HISTORY_NOT_EMPTY = 3,
} NativeRenderPresentationGateReason;

/* The host's hooks, all required, in slot order. */
typedef struct NativeRenderModeControlHooks {
  /* 0: may native presentation start? kind 0 shadow, 1 native; the three
   * values are the boundary caller's, passed through. */
  bool (*can_present_natively)(uint64_t user, uint32_t kind, void* out_state, uint64_t a, uint64_t b, uint64_t c);
  void (*set_interpolation)(bool on, uint64_t user);            /* 1 */
  void (*set_interpolation_suspended)(bool on, uint64_t user);  /* 2 */
  void (*set_smoothing)(bool on, uint64_t user);                /* 3 */
  void (*reset_interpolation_history)(uint64_t user);           /* 4 */
  uint32_t (*interpolation_history_depth)(uint64_t user);       /* 5 */
} NativeRenderModeControlHooks;

typedef struct NativeRenderModeControlState {
  uint8_t interpolation_requested;
  uint8_t interpolation_applied;
  uint8_t smoothing_requested;
  uint8_t smoothing_applied;
  uint8_t native_held;
  uint8_t reserved[3];
  uint32_t last_history_depth;
  uint32_t gate_reason; /* NativeRenderPresentationGateReason */
} NativeRenderModeControlState;

typedef struct NativeRenderModeControl {
  NativeRenderModeControlHooks hooks;
  uint64_t user;
  NativeRenderModeControlState state;
  uint8_t initialized;
} NativeRenderModeControl;

/* Exactly "shadow" gives 1, exactly "native" 2, anything else (null too) 0. */
PSX_API NativeRenderMode native_render_mode_parse(const char* text);
/* The last non-null of the configured, environment and command-line texts
 * decides; all null gives 0. */
PSX_API NativeRenderMode native_render_mode_resolve(const char* configured, const char* environment,
                                                    const char* command_line);
PSX_API const char* native_render_mode_name(uint32_t mode);
PSX_API const char* native_render_presentation_gate_reason_name(uint32_t reason);

/* False for a null control or hooks record, or a missing hook (the control
 * is then untouched). */
PSX_API bool native_render_mode_control_init(NativeRenderModeControl* control,
                                             const NativeRenderModeControlHooks* hooks, uint64_t user,
                                             bool interpolation, bool smoothing);
/* Requests are remembered while native presentation is held and applied at
 * the next original boundary. */
PSX_API void native_render_mode_control_set_interpolation(NativeRenderModeControl* control, bool on);
PSX_API void native_render_mode_control_set_smooth(NativeRenderModeControl* control, bool on);
/* True when the requested presentation is in force; the state is copied out. */
PSX_API bool native_render_mode_control_boundary(NativeRenderModeControl* control, uint32_t requested,
                                                 NativeRenderModeControlState* out, uint64_t a, uint64_t b,
                                                 uint64_t c);
PSX_API bool native_render_mode_control_snapshot(const NativeRenderModeControl* control,
                                                 NativeRenderModeControlState* out);

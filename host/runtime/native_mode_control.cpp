// The host's native render mode control (see native_mode_control.h).
#include "host/runtime/native_mode_control.h"

namespace {
NativeRenderModeControl s_control{};
}  // namespace

NativeRenderModeControl& host_native_mode_control() { return s_control; }

// The load-acceleration counters, apart from the frame and audio code that
// updates them so that their readers need neither.
#include "host/audio/audio_pump.h"
#include "host/frame/speed_control.h"

PSX_DEFINE uint64_t g_turbo_loads_frames = 0;
PSX_DEFINE int32_t g_turbo_audio_sink_active = 0;
PSX_DEFINE uint64_t g_turbo_audio_sink_frames = 0;

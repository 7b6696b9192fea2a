// The SPU shadow mix: a floating-point re-mix of the 24 voices with cubic
// (Catmull-Rom) interpolation, built from per-voice data the mixer records,
// and the verifier that compares it with the mixer's own output by level and
// correlation. Only while the verifier has accepted it does the shadow mix
// replace the output; it carries voices only (no CD input, no reverb).
//
// Runs inside spu_render under the SPU lock; the verifier functions are
// plain functions over a caller-owned record.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

#define SPU_SHADOW_TAP_FRAMES 2048
#define SHADOW_VERIFIER_HISTORY 1024
#define SHADOW_MESSAGE_BYTES 160

typedef struct SpuShadowVoiceTap {
  int16_t samples[4];  // block samples i-1, i, i+1, i+2 (indexes clamped to 0..27)
  float position;      // pitch counter / 4096
  int16_t level;       // envelope level
  int16_t vol_l, vol_r;  // current volumes / 2
  uint8_t valid;       // the voice was active
  uint8_t pad;
} SpuShadowVoiceTap;

typedef struct SpuShadowFrameTap {
  SpuShadowVoiceTap voices[24];
  uint16_t main_l, main_r;  // current main levels / 2 (16-bit patterns of signed values)
  uint32_t spu_enabled;
} SpuShadowFrameTap;

PSX_STATIC_ASSERT(sizeof(SpuShadowVoiceTap) == 20, "shadow voice entry is 20 bytes");
PSX_STATIC_ASSERT(sizeof(SpuShadowFrameTap) == 488, "shadow frame is 488 bytes");

typedef struct SpuShadowInfo {
  int32_t active;
  int32_t engaged;
  uint64_t degrade_count;
  float correlation;
  float level_ratio;
  float gain;
  char message[SHADOW_MESSAGE_BYTES];
  uint8_t reserved[4];
} SpuShadowInfo;
PSX_STATIC_ASSERT(sizeof(SpuShadowInfo) == 192, "shadow info record is 192 bytes");

typedef struct ShadowVerifier {
  float env[4];  // followers: canonical left, right, shadow left, right
  float canon_hist[SHADOW_VERIFIER_HISTORY][2];
  float shadow_hist[SHADOW_VERIFIER_HISTORY][2];
  uint32_t hist_index;
  uint32_t decimation;   // 0..63
  uint32_t mismatch;
  float gain;
  int32_t gain_calibrated;
  float ratio_samples[3];
  uint32_t ratio_count;  // up to 6
  int32_t engaged;
  uint32_t required_streak;  // 1, doubled on every degrade, at most 16
  uint32_t good_streak;
  float last_correlation;
  float last_ratio;
  uint64_t degrade_count;
  char message[SHADOW_MESSAGE_BYTES];
  int32_t plausible_uncorrelated;
} ShadowVerifier;

// Decided once and cached: PSX_AUDIO_SHADOW when set (on when its first
// character is one of 1 O T Y o t y), else the host's flag.
PSX_API int spu_shadow_enabled(void);
// Sets the host's flag and forgets the cached decision; returns the flag.
PSX_API int spu_shadow_set_enabled(int on);
// Resets the verifier and the information record and decides the enabled state.
PSX_API void spu_shadow_reset(void);
PSX_API const SpuShadowFrameTap* spu_shadow_tap_buffer(void);
PSX_API int spu_shadow_tap_count(void);
// Judges a finished output chunk and, while accepted, replaces it.
PSX_API void spu_shadow_process(int16_t* out, int32_t count);
PSX_API void spu_shadow_get_info(SpuShadowInfo* out);

PSX_API void shadow_verifier_init(ShadowVerifier* v);
// One frame (samples as floats of magnitude up to 1): 0 no judgement yet,
// 1 accepted, 2 rejected.
PSX_API int shadow_verifier_judge(ShadowVerifier* v, float canon_l, float canon_r, float shadow_l,
                                  float shadow_r);

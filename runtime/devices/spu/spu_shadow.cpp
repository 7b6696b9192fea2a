// The SPU shadow mix and its verifier.
//
// The mixer records, for the first 2,048 frames of each call, every voice's
// four samples around its position, its envelope level and volumes. From
// these the shadow re-mixes the voices in floating point with Catmull-Rom
// interpolation. The verifier follows the envelopes of the canonical output
// and of the shadow, and every 65,536 frames (1,024 envelope entries taken
// every 64th frame) judges them by level ratio and correlation: the shadow
// replaces the output only while accepted, and falls back with one message
// when the two drift apart. Runs under the SPU lock, inside spu_render.
#include "runtime/devices/spu/spu_shadow.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/devices/spu/spu_core.h"

namespace {

// At 0.0075 a frame, an envelope keeps about 62% of its old value over the 64 frames between two
// history entries, so neighbouring entries are strongly related.
constexpr float kFollow = 0.0075f;
constexpr int kDecimation = 64;
constexpr int kHistory = SHADOW_VERIFIER_HISTORY;
constexpr int kWindow = 968;  // entries correlated at each lag
// The canonical window stays at entries 56..1023 while the shadow window starts at 0..56, so only
// a shadow that runs early, by up to 56 * 64 = 3,584 frames, can be matched.
constexpr int kMaxLag = kHistory - kWindow;  // 56
constexpr uint32_t kMaxStreak = 16;
constexpr uint32_t kDegradeAfter = 3;

struct Shadow {
  int host_flag;
  bool decided;
  int decision;
  // Latched by spu_shadow_reset, so changing the host flag in mid-run does not start or stop the
  // mix until the next reset.
  bool active;  // decided at reset
  ShadowVerifier verifier;
  SpuShadowInfo info;
  SpuShadowFrameTap tap[SPU_SHADOW_TAP_FRAMES];
  int tap_count;
  float out[SPU_SHADOW_TAP_FRAMES * 2];
};
Shadow s_shadow;

int decide() {
  const char* env = getenv("PSX_AUDIO_SHADOW");
  // An empty variable counts as set and means off. It needs its own test because strchr would
  // match the terminating zero.
  if (env) return (*env && strchr("1OTYoty", *env)) ? 1 : 0;
  return s_shadow.host_flag;
}

// Horner form of the cubic: t = 0 gives x1 and t = 1 gives x2, while x0 and x3 only shape the
// slopes.
float catmull_rom(float x0, float x1, float x2, float x3, float t) {
  return (((1.5f * x1 - 0.5f * x0 - 1.5f * x2 + 0.5f * x3) * t + (x0 - 2.5f * x1 + 2.0f * x2 - 0.5f * x3)) * t +
          (0.5f * x2 - 0.5f * x0)) *
             t +
         x1;
}

void mix_frame(const SpuShadowFrameTap& fr, float gain, float& l, float& r) {
  l = r = 0.0f;
  if (!fr.spu_enabled) return;
  for (const SpuShadowVoiceTap& v : fr.voices) {
    if (!v.valid) continue;
    const float k = 1.0f / 32768.0f;
    float y = float(v.level) * k *
              catmull_rom(v.samples[0] * k, v.samples[1] * k, v.samples[2] * k, v.samples[3] * k, v.position);
    // The tapped volumes are already halved, so 16384 stands for 1.0.
    l += y * float(v.vol_l) / 16384.0f;
    r += y * float(v.vol_r) / 16384.0f;
  }
  // The cast restores the sign: 0xC000 becomes -16384, a factor of -1.0, where the unsigned value
  // would give 3.0.
  l *= float(int16_t(fr.main_l)) / 16384.0f * gain;
  r *= float(int16_t(fr.main_r)) / 16384.0f * gain;
}

int16_t to_sample(float x) {
  float v = truncf(x * 32768.0f);
  // Clamping comes before the cast because converting an out-of-range float to int16_t is
  // undefined; 1.0 scales to 32768 and is stored as 32767.
  return int16_t(v < -32768.0f ? -32768.0f : v > 32767.0f ? 32767.0f : v);
}

double mean(const float (*h)[2], int ch, int first, int n) {
  double s = 0;
  for (int i = 0; i < n; ++i) s += h[first + i][ch];
  return s / n;
}

double variance(const float (*h)[2], int ch, int first, int n) {
  double m = mean(h, ch, first, n), s = 0;
  for (int i = 0; i < n; ++i) s += (h[first + i][ch] - m) * (h[first + i][ch] - m);
  return s / n;
}

// Pearson correlation of the canonical window (the last kWindow entries) with
// the shadow window starting at lag, averaged over the channels with
// variance; false when neither channel has any.
bool lag_correlation(const ShadowVerifier* v, int lag, double* out) {
  double sum = 0;
  int channels = 0;
  for (int ch = 0; ch < 2; ++ch) {
    double va = variance(v->canon_hist, ch, kMaxLag, kWindow), vb = variance(v->shadow_hist, ch, lag, kWindow);
    // A channel that is constant on either side would make the divisor below zero or nearly so, so
    // it is left out of the average.
    if (va <= 1e-12 || vb <= 1e-12) continue;
    double ma = mean(v->canon_hist, ch, kMaxLag, kWindow), mb = mean(v->shadow_hist, ch, lag, kWindow), cov = 0;
    for (int i = 0; i < kWindow; ++i)
      cov += (v->canon_hist[kMaxLag + i][ch] - ma) * (v->shadow_hist[lag + i][ch] - mb);
    // The covariance is divided by the same n as the variances, which keeps the quotient a true
    // correlation within -1..1.
    sum += cov / kWindow / sqrt(va * vb);
    ++channels;
  }
  if (!channels) return false;
  *out = sum / channels;
  return true;
}

// Stores a level ratio for gain calibration; true when calibrated by it.
bool calibrate(ShadowVerifier* v, float ratio) {
  v->ratio_samples[v->ratio_count % 3] = ratio;
  if (v->ratio_count < 6) ++v->ratio_count;
  if (v->ratio_count < 3) return false;
  float m = (v->ratio_samples[0] + v->ratio_samples[1] + v->ratio_samples[2]) / 3.0f;
  // All three ratios must lie within 10% of their mean: 0.50, 0.52 and 0.54 pass with a mean of
  // 0.52, and a gain of 1.0 then becomes about 1.92.
  for (float s : v->ratio_samples)
    if (fabsf(s - m) > 0.1f * m) return false;
  float g = v->gain / m;
  v->gain = g < 0.25f ? 0.25f : g > 4.0f ? 4.0f : g;
  v->gain_calibrated = 1;
  v->mismatch = 0;
  return true;
}

}  // namespace

void shadow_verifier_init(ShadowVerifier* v) {
  if (!v) return;
  memset(v, 0, sizeof *v);
  v->gain = 1.0f;
  // Must not start at 0, since the doubling on a degrade would leave it there.
  v->required_streak = 1;
}

int shadow_verifier_judge(ShadowVerifier* v, float canon_l, float canon_r, float shadow_l, float shadow_r) {
  const float x[4] = {canon_l, canon_r, shadow_l, shadow_r};
  for (int k = 0; k < 4; ++k) v->env[k] += (fabsf(x[k]) - v->env[k]) * kFollow;
  if (++v->decimation < kDecimation) return 0;
  v->decimation = 0;
  v->canon_hist[v->hist_index][0] = v->env[0];
  v->canon_hist[v->hist_index][1] = v->env[1];
  v->shadow_hist[v->hist_index][0] = v->env[2];
  v->shadow_hist[v->hist_index][1] = v->env[3];
  if (++v->hist_index < uint32_t(kHistory)) return 0;
  // Only the index restarts; the next 1,024 entries overwrite the whole history, so judgements
  // never share entries. The followers in env run on.
  v->hist_index = 0;

  const double level = (mean(v->canon_hist, 0, 0, kHistory) + mean(v->canon_hist, 1, 0, kHistory)) / 2;
  // Leaves engagement, streaks and the last results as they were, and also keeps the ratio below
  // from dividing by zero.
  if (level < 0.002) return 0;  // too quiet to judge
  const float ratio =
      float((mean(v->shadow_hist, 0, 0, kHistory) + mean(v->shadow_hist, 1, 0, kHistory)) / 2 / level);
  // A constant canonical envelope has no correlation to measure, so it counts as 1 and the level
  // ratio alone decides.
  const bool flat = variance(v->canon_hist, 0, 0, kHistory) <= 1e-10 && variance(v->canon_hist, 1, 0, kHistory) <= 1e-10;
  double best = 0;
  if (flat) {
    best = 1;
  } else {
    bool any = false;
    // Starts at the aligned position and replaces the best only on a strictly greater value, so
    // ties go to the smallest shift. If no lag yields a correlation, best stays 0 and the window
    // is rejected.
    for (int lag = kMaxLag; lag >= 0; lag -= 2) {
      double c;
      if (lag_correlation(v, lag, &c) && (!any || c > best)) {
        best = c;
        any = true;
      }
    }
  }
  const float corr = float(best);
  v->last_correlation = corr;
  v->last_ratio = ratio;

  // calibrate stores the ratio, so it must stay last in this chain and run only for windows that
  // track well but are off in level. Success gives no verdict, because this history was mixed with
  // the old gain.
  if (!v->gain_calibrated && (corr >= 0.7f || flat) && (ratio < 0.85f || ratio > 1.15f) && ratio >= 0.2f &&
      ratio <= 5.0f && calibrate(v, ratio))
    return 0;

  const bool level_ok = ratio >= 0.55f && ratio <= 1.6f;
  if (level_ok && corr >= 0.5f) {
    v->plausible_uncorrelated = 0;
    if (v->engaged) {
      // Acceptance pays back one rejection instead of clearing the count: reject, reject, accept,
      // reject gives 1, 2, 1, 2 and the shadow stays engaged.
      if (v->mismatch) --v->mismatch;
    } else if (++v->good_streak >= v->required_streak) {
      v->engaged = 1;
      v->mismatch = 0;
    }
    return 1;
  }
  v->plausible_uncorrelated = level_ok ? 1 : 0;
  if (v->engaged) {
    if (++v->mismatch >= kDegradeAfter) {
      snprintf(v->message, sizeof v->message,
               "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)", corr, ratio);
      // Each degrade makes re-entry harder: 1, 2, 4, 8, then 16 accepted windows in a row, the
      // last being 1,048,576 judged frames.
      v->required_streak = v->required_streak * 2 > kMaxStreak ? kMaxStreak : v->required_streak * 2;
      v->engaged = 0;
      ++v->degrade_count;
      v->mismatch = 0;
      v->good_streak = 0;
    }
  } else {
    v->good_streak = 0;
  }
  // The result describes this window only. The shadow may still be engaged after a 2, or not yet
  // engaged after a 1, so callers read engaged for the state.
  return 2;
}

int spu_shadow_enabled(void) {
  if (!s_shadow.decided) {
    s_shadow.decision = decide();
    s_shadow.decided = true;
  }
  return s_shadow.decision;
}

int spu_shadow_set_enabled(int on) {
  s_shadow.host_flag = on ? 1 : 0;
  s_shadow.decided = false;
  return s_shadow.host_flag;
}

void spu_shadow_reset(void) {
  shadow_verifier_init(&s_shadow.verifier);
  memset(&s_shadow.info, 0, sizeof s_shadow.info);
  // Uses the cached decision, so a later change of the environment variable is seen only after
  // spu_shadow_set_enabled has dropped the cache.
  s_shadow.active = spu_shadow_enabled() != 0;
  s_shadow.info.gain = 1.0f;
  s_shadow.tap_count = 0;
}

const SpuShadowFrameTap* spu_shadow_tap_buffer(void) { return s_shadow.tap; }
int spu_shadow_tap_count(void) { return s_shadow.tap_count; }

void spu_shadow_process(int16_t* out, int32_t count) {
  if (!s_shadow.active || !out || count <= 0) return;
  ShadowVerifier* v = &s_shadow.verifier;
  // Frames past the recorded ones are neither judged nor replaced; they keep the canonical output.
  const int n = count < s_shadow.tap_count ? count : s_shadow.tap_count;
  const bool was_engaged = v->engaged;
  for (int f = 0; f < n; ++f) {
    float l, r;
    mix_frame(s_shadow.tap[f], v->gain, l, r);
    s_shadow.out[2 * f] = l;
    s_shadow.out[2 * f + 1] = r;
    // Judging has to read out before the loop at the end overwrites it, or the shadow would be
    // compared with itself. With n at most 2,048, a call completes at most one window.
    shadow_verifier_judge(v, out[2 * f] / 32768.0f, out[2 * f + 1] / 32768.0f, l, r);
  }
  SpuShadowInfo& info = s_shadow.info;
  info.active = 1;
  info.engaged = v->engaged;
  info.degrade_count = v->degrade_count;
  info.correlation = v->last_correlation;
  info.level_ratio = v->last_ratio;
  info.gain = v->gain;
  if (was_engaged && !v->engaged && v->message[0]) {
    memcpy(info.message, v->message, sizeof info.message);
    fprintf(stderr, "[spu_shadow] DEGRADED: reverting to canon SPU mix \xE2\x80\x94 %s\n", v->message);
    // Cleared so that each degrade is reported once; the copy in info remains readable until the
    // next degrade or reset.
    v->message[0] = 0;
  }
  // The state after the last frame decides for the whole chunk, so a switch falls on a chunk
  // boundary, and a chunk that degrades goes out canonical.
  if (v->engaged)
    for (int i = 0; i < 2 * n; ++i) out[i] = to_sample(s_shadow.out[i]);
}

void spu_shadow_get_info(SpuShadowInfo* out) {
  if (out) *out = s_shadow.info;
}

namespace spu {
bool shadow_active() { return s_shadow.active; }
SpuShadowFrameTap* shadow_tap() { return s_shadow.tap; }
// frames must not exceed SPU_SHADOW_TAP_FRAMES, as it bounds the indexing of tap and out. The
// count persists between calls, so it has to be set again for each newly recorded chunk.
void shadow_set_tap_count(int frames) { s_shadow.tap_count = frames; }
}  // namespace spu

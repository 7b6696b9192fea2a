// The resampling ring: filter bank design, push with overflow drop, and the
// pull with its fill controller and hold-and-fade on starvation. See
// resample_ring.h for the invariants.
#include "host/audio/resample_ring.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

namespace {

double clampd(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

// Blackman-windowed sinc, one row of taps per sub-sample phase, each row
// scaled to unit gain at zero frequency.
void design_filter(float* filter, int32_t taps, int32_t phases, int32_t half, double cutoff) {
  for (int32_t p = 0; p < phases; ++p) {
    float* row = filter + int64_t(p) * taps;
    double sum = 0.0;
    for (int32_t t = 0; t < taps; ++t) {
      // Distance in frames from tap t to the read point. With 32 taps and phase 0, tap 15 has x =
      // 0 and weights the frame at the whole read position, matching the first frame chosen in
      // rab_pull.
      double x = double(t + 1 - half) - double(p) / double(phases);
      double u = x / double(half);
      double w = 0.0;
      // The window is 1 at u = 0 and falls to 0 at both ends; taps on or beyond the ends keep
      // weight 0.
      if (u > -1.0 && u < 1.0) w = 0.42 - 0.5 * cos(M_PI * (u + 1.0)) + 0.08 * cos(2.0 * M_PI * (u + 1.0));
      double y = x * cutoff;
      // At the centre the sinc would be 0/0, so its limit, the cutoff, is used.
      double s = fabs(y) < 1e-9 ? cutoff : cutoff * sin(M_PI * y) / (M_PI * y);
      row[t] = float(w * s);
      sum += w * s;
    }
    // Without this scaling a steady input would change level slightly from phase to phase.
    if (sum > 1e-12) {
      float scale = float(1.0 / sum);
      for (int32_t t = 0; t < taps; ++t) row[t] *= scale;
    }
  }
}

// Once per pull: moves the trim toward the controller's output within the
// slew limit and sets the step from it.
void run_controller(RabBuffer* rb, int32_t count) {
  const RabConfig& c = rb->cfg;
  double fill_ms = rab_fill_ms(rb);
  rb->stats.fill_ms = fill_ms;
  // Playback waits for the target fill once. The flag then stays set through later starvation,
  // until rab_init clears it.
  if (!rb->started && fill_ms >= c.target_ms) rb->started = 1;

  // Playing time of this request, which makes smoothing and slew independent of its size: 1024
  // frames at 48,000 Hz are 21.3 ms.
  double dt_ms = clampd(double(count) * 1000.0 / c.out_rate, 0.1, 100.0);
  double dt_s = dt_ms / 1000.0;
  // Relative error, positive when the ring is too full: 190 ms against a target of 180 gives
  // 0.056, which raises the step and drains the ring faster.
  double e = (fill_ms - c.target_ms) / c.target_ms;
  if (fill_ms > c.target_ms - c.deadband_ms && fill_ms < c.target_ms + c.deadband_ms) e = 0.0;
  rb->err_avg += (dt_ms / (c.smoothing_ms + dt_ms)) * (e - rb->err_avg);

  double u = c.kp * rb->err_avg + rb->integ;
  // Anti-windup: the integral only grows while it can still take effect, or
  // when the error pulls it back.
  bool inside = u >= -c.max_trim && u <= c.max_trim;
  if (inside || (u > c.max_trim && rb->err_avg < 0) || (u < -c.max_trim && rb->err_avg > 0))
    rb->integ = clampd(rb->integ + c.ki * dt_s * rb->err_avg, -c.max_trim, c.max_trim);
  u = clampd(u, -c.max_trim, c.max_trim);

  // Bounds how fast the pitch can move: 0.75 % per second over 21.3 ms allows a trim change of
  // 0.00016.
  double limit = (c.slew_pct_per_s / 100.0) * dt_s;
  rb->trim += clampd(u - rb->trim, -limit, limit);
  rb->stats.trim = rb->trim;
  // Input frames consumed per output frame: 44,100 to 48,000 Hz with trim 0.005 gives 0.91875 *
  // 1.005 = 0.9233.
  rb->step = (c.in_rate / c.out_rate) * (1.0 + rb->trim);
}

int16_t to_sample(float value, double gain) {
  double v = double(value) * gain * 32768.0;
  // Clamped before the conversion, as full scale 1.0 gives 32768, one more than a sample holds.
  v = clampd(v, -32768.0, 32767.0);
  return int16_t(lrint(v));
}

}  // namespace

void rab_config_defaults(RabConfig* cfg) {
  if (!cfg) return;
  cfg->channels = 2;
  cfg->in_rate = 48000.0;
  cfg->out_rate = 48000.0;
  cfg->taps = 32;
  cfg->phases = 512;
  cfg->target_ms = 180.0;
  cfg->capacity_ms = 280.0;
  cfg->kp = 0.02;
  cfg->ki = 0.0;
  cfg->max_trim = 0.005;
  cfg->smoothing_ms = 75.0;
  cfg->slew_pct_per_s = 0.75;
  cfg->deadband_ms = 1.0;
}

int32_t rab_init(RabBuffer* rb, const RabConfig* cfg) {
  if (!rb || !cfg) return RAB_ERR_NULL;
  if (cfg->channels != 1 && cfg->channels != 2) return RAB_ERR_CHANNELS;
  if (cfg->taps < 4 || (cfg->taps & 1)) return RAB_ERR_TAPS;
  if (cfg->phases < 16) return RAB_ERR_PHASES;
  // Written as negated comparisons so that NaN is rejected too.
  if (!(cfg->in_rate > 0.0) || !(cfg->out_rate > 0.0)) return RAB_ERR_RATE;

  // Forgets any buffers rb already held, so a ring in use must go through rab_free first.
  // Arguments refused above leave rb untouched.
  memset(rb, 0, sizeof *rb);
  rb->cfg = *cfg;
  rb->half = cfg->taps / 2;
  // Leaves at least 40 ms above the target: a 180 ms target needs 220, so the default capacity of
  // 280 stands.
  double span_ms = cfg->target_ms + 40.0 > cfg->capacity_ms ? cfg->target_ms + 40.0 : cfg->capacity_ms;
  rb->capacity = int64_t(span_ms * cfg->in_rate / 1000.0) + cfg->taps + 2;

  rb->filter = static_cast<float*>(calloc(size_t(cfg->phases) * size_t(cfg->taps), sizeof(float)));
  if (!rb->filter) return RAB_ERR_FILTER_ALLOC;
  rb->ring = static_cast<float*>(calloc(size_t(rb->capacity) * size_t(cfg->channels), sizeof(float)));
  if (!rb->ring) {
    free(rb->filter);
    rb->filter = nullptr;
    return RAB_ERR_RING_ALLOC;
  }
  double ratio = cfg->out_rate / cfg->in_rate;
  // When the output rate is lower, the cutoff falls with it to limit aliasing: 48,000 to 44,100 Hz
  // gives 0.92 * 0.91875 = 0.845.
  design_filter(rb->filter, cfg->taps, cfg->phases, rb->half, 0.92 * (ratio < 1.0 ? ratio : 1.0));
  // The first position whose taps begin at frame 0 and not before it.
  rb->read_pos = double(rb->half - 1);
  rb->step = cfg->in_rate / cfg->out_rate;
  return RAB_OK;
}

void rab_free(RabBuffer* rb) {
  if (!rb) return;
  free(rb->filter);
  free(rb->ring);
  // Null pointers turn later pushes and pulls into no-ops and make a second free harmless.
  rb->filter = nullptr;
  rb->ring = nullptr;
}

double rab_fill_ms(const RabBuffer* rb) {
  double fill = double(rb->write_count) - rb->read_pos;
  return (fill > 0.0 ? fill : 0.0) * 1000.0 / rb->cfg.in_rate;
}

void rab_push(RabBuffer* rb, const int16_t* frames, int32_t count) {
  if (!rb || !rb->ring || !frames || count <= 0) return;
  const int32_t ch = rb->cfg.channels;
  double fill = double(rb->write_count) - rb->read_pos;
  for (int32_t n = 0; n < count; ++n) {
    // A full ring gives up its oldest frame by moving the reader on, so new sound is kept and
    // latency stays bounded.
    if (fill >= double(rb->capacity - 1)) {
      rb->read_pos += 1.0;
      rb->stats.dropped += 1;
      fill -= 1.0;
    }
    // write_count is a running total that never wraps to the ring size; only the slot does.
    float* slot = rb->ring + int64_t(rb->write_count % uint64_t(rb->capacity)) * ch;
    for (int32_t c = 0; c < ch; ++c) slot[c] = float(frames[int64_t(n) * ch + c]) * (1.0f / 32768.0f);
    rb->write_count += 1;
    fill += 1.0;
  }
  rb->stats.pushed += uint64_t(count);
}

void rab_pull(RabBuffer* rb, int16_t* out, int32_t count) {
  if (!rb || !rb->ring || !out || count <= 0) return;
  // Runs before the loop, so one step holds for the whole request.
  run_controller(rb, count);

  const int32_t ch = rb->cfg.channels, taps = rb->cfg.taps, phases = rb->cfg.phases, half = rb->half;
  const int64_t cap = rb->capacity;
  // A full fade takes 3 ms: 144 frames at 48,000 Hz, so 1/144 per frame.
  const double gain_step = 1.0 / (0.003 * rb->cfg.out_rate);
  for (int32_t n = 0; n < count; ++n) {
    int64_t i = int64_t(floor(rb->read_pos));
    double target;
    if (!rb->started) {
      target = 0.0;
    } else if (int64_t(rb->write_count) <= i + half) {
      target = 0.0;
      // The filter needs frame i + half, which has not arrived. The read position waits, and the
      // count rises per output frame, not per gap.
      rb->stats.underruns += 1;
    } else if (i - half < -1) {
      // The taps would reach before frame 0 and give a negative slot.
      target = 0.0;
    } else {
      int32_t phase = int32_t((rb->read_pos - double(i)) * phases);
      // Rounding can lift a fraction just under 1 to phases, one row past the table.
      if (phase > phases - 1) phase = phases - 1;
      const float* coef = rb->filter + int64_t(phase) * taps;
      float acc[2] = {0.0f, 0.0f};
      int64_t first = i - half + 1;
      for (int32_t t = 0; t < taps; ++t) {
        int64_t slot = (first + t) % cap;
        const float* frame = rb->ring + slot * ch;
        acc[0] += frame[0] * coef[t];
        if (ch == 2) acc[1] += frame[1] * coef[t];
      }
      rb->last_out[0] = acc[0];
      rb->last_out[1] = acc[1];
      rb->read_pos += rb->step;
      target = 1.0;
    }
    if (rb->gain < target) {
      rb->gain = rb->gain + gain_step > target ? target : rb->gain + gain_step;
    } else if (rb->gain > target) {
      rb->gain = rb->gain - gain_step < target ? target : rb->gain - gain_step;
    }
    // Without new input the last output is repeated while the gain falls, which avoids a click.
    for (int32_t c = 0; c < ch; ++c) out[int64_t(n) * ch + c] = to_sample(rb->last_out[c], rb->gain);
  }
  rb->stats.pulled += uint64_t(count);
}

void rab_get_stats(const RabBuffer* rb, RabStats* out) {
  if (!rb || !out) return;
  *out = rb->stats;
}

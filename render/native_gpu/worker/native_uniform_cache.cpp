/*
 * Each typed setter packs its arguments into an array and asks one shared comparison whether the
 * location's remembered bits differ; the GL call follows only then. The table knows nothing of the
 * bound program, so it has to be emptied when the program is rebuilt.
 */
#include "render/native_gpu/worker/native_uniform_cache.h"

#include <string.h>

#include "render/gl/context/gl_loader.h"

namespace {

// Locations of one program are small numbers; one past the last cached is
// sent every time.
constexpr int32_t kSlots = 256;

struct Slot {
  uint32_t valid;
  uint32_t words[4];
};
Slot s_slots[kSlots];

// True when the value must be sent (and is now remembered).
bool changed(int32_t location, const void* value, size_t bytes) {
  if (location < 0) return false;
  if (location >= kSlots) return true;
  Slot& s = s_slots[location];
  // The comparison is of bits, so 0.0 after -0.0 is sent again, while an unchanged NaN is not. The
  // valid mark makes a first value of 0 go out, which the zeroed words alone would hide.
  if (s.valid && memcmp(s.words, value, bytes) == 0) return false;
  s.valid = 1;
  memset(s.words, 0, sizeof s.words);
  memcpy(s.words, value, bytes);
  return true;
}

}  // namespace

void native_uniforms_reset(void) { memset(s_slots, 0, sizeof s_slots); }

void native_uniform_1i(int32_t location, int32_t v) {
  if (changed(location, &v, sizeof v)) g_gl.Uniform1i(location, v);
}

void native_uniform_1f(int32_t location, float v) {
  if (changed(location, &v, sizeof v)) g_gl.Uniform1f(location, v);
}

void native_uniform_2i(int32_t location, int32_t a, int32_t b) {
  const int32_t v[2] = {a, b};
  if (changed(location, v, sizeof v)) g_gl.Uniform2i(location, a, b);
}

void native_uniform_4i(int32_t location, int32_t a, int32_t b, int32_t c, int32_t d) {
  const int32_t v[4] = {a, b, c, d};
  if (changed(location, v, sizeof v)) g_gl.Uniform4i(location, a, b, c, d);
}

void native_uniform_4f(int32_t location, float a, float b, float c, float d) {
  const float v[4] = {a, b, c, d};
  if (changed(location, v, sizeof v)) g_gl.Uniform4f(location, a, b, c, d);
}

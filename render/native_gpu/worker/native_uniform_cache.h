// The draw program's uniform cache: the last value sent for every uniform
// location, so that a uniform is sent only when its value changes. Every
// uniform of the draw program goes through it; a program build empties it.
//
// The thread that steps a work item.
#pragma once

#include <stdint.h>

// Forgets every value (the program was rebuilt).
void native_uniforms_reset(void);
// Sends the value when it differs from the last one sent to `location`
// (-1: the driver dropped the uniform, nothing is sent).
void native_uniform_1i(int32_t location, int32_t v);
void native_uniform_1f(int32_t location, float v);
void native_uniform_2i(int32_t location, int32_t a, int32_t b);
void native_uniform_4i(int32_t location, int32_t a, int32_t b, int32_t c, int32_t d);
void native_uniform_4f(int32_t location, float a, float b, float c, float d);

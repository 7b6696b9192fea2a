// HD texture banks of the OpenGL renderer as the GPU asks about them.
#pragma once

#include "runtime/core/export.h"

// 1 when the renderer can hold HD texture banks.
PSX_API int gl_renderer_texture_banks_supported(void);
// Selects the bank for the following draws (0 = normal textures); 0 when the
// bank cannot be used.
PSX_API int gl_renderer_select_texture_bank(int bank);
// Forgets every bank's texture, deleting them first when delete_textures is
// set (the main context is current), and selects none.
PSX_API void gl_renderer_texture_banks_release(int delete_textures);

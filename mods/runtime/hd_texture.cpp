// Texture-bank batching (see hd_texture.h).
#include "mods/runtime/hd_texture.h"

int mod_texture_bank_batchable(int, int, int) { return 0; }

// Render authority with no drawing routine proven: every hook observes
// nothing, no routine is ever performed natively and no capture is kept.
#include "game/authority/render_authority.h"

void psx_od_render_auth_warm_hook(PsxCpuContext*, uint32_t, uint32_t, uint32_t, uint32_t) {}
uint32_t psx_od_render_auth_native_ft4_bypass(PsxCpuContext*, uint32_t, uint32_t) { return 0; }
void psx_od_render_auth_resident_ft4_observe(PsxCpuContext*, uint32_t, uint32_t, uint32_t) {}
void psx_od_render_auth_capture_clear_tile(PsxCpuContext*) {}
void psx_od_render_auth_capture_logo_sprite(uint32_t, uint8_t) {}
void psx_od_render_auth_capture_tile_write(PsxCpuContext*, uint32_t, uint32_t, uint8_t) {}
void psx_od_render_auth_note_code_write(uint32_t, uint32_t, uint32_t, uint32_t) {}
void psx_od_render_auth_movie_standalone_start(PsxCpuContext*) {}
void psx_od_render_auth_movie_standalone_stop(void) {}
void psx_od_render_auth_movie_field_start(PsxCpuContext*) {}
void psx_od_render_auth_movie_field_stop(void) {}
void psx_od_render_auth_movie_frame_complete(PsxCpuContext*) {}

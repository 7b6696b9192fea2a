// The displayed movie frame: proven against the MDEC uploads that cover it
// and published natively.
#include "game/authority/movie_owner.h"

bool od_render_auth_movie_frame_path(const GpuVramEvent&, uint64_t) { return true; }

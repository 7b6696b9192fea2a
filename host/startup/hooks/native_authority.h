// Start-up's native hooks: the render authority's host services and
// configuration, the code watches, the execution-phase exchange and the
// GPU's submission, ordering-table, semantic-current and VRAM-event hooks
// pointed at the authority (VRAM events through the host's adapter). Always
// installed, in every render mode.
#pragma once

#include <stdint.h>

// -1 when the authority is set up; otherwise the exit status main returns
// (the host services refused, or the authority's configuration failed, with
// its message on stderr).
int host_native_authority_setup(uint32_t render_mode);

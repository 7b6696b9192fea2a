// Local producer authentication (see local_producer_auth.h).
#include "game/authority/local_producer_auth.h"

// Holds no state to drop; the empty body fills its slot in the registry's table.
void od_render_local_producer_auth_handle_invalidation(const od_render_invalidation_event*,
                                                       const od_render_invalidation_fanout*) {}

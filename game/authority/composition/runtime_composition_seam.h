// Seam of the composition for its tests: back to the unconfigured state of
// a fresh process, every registration of a configuration undone, the host
// services, the native view and the token counter cleared.
#pragma once

void od_render_runtime_composition_forget(void);

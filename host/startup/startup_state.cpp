// Process-wide values that start-up publishes for the rest of the host.
#include "host/startup/startup_state.h"

int g_host_headless = 0;
const char* g_input_evidence_path = nullptr;

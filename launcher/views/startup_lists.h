// What the front-end loads once when it starts, beside the executable: the
// flag sheet for country flags in text, and the moderation list.
#pragma once

#include "runtime/core/export.h"

PSX_API void launcher_views_load_startup_lists();

// The launcher's one writer of ini-style files: sets one key of one section
// and keeps every other line, comment and section byte for byte (line ends
// become '\n'). The file is replaced through a temporary sibling and a
// rename; one that cannot be written is left alone, in silence.
#pragma once

#include "runtime/core/export.h"

// A null value writes an empty value. Section and key are matched ignoring
// case; a commented-out entry of the key becomes the active one in place.
PSX_API void launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value);

// The CD-ROM drive's disc: the image it reads through the disc access
// interface, and the lid that a disc change opens.
#pragma once

#include "runtime/core/export.h"

// Puts another image in the drive. 0 (the drive keeps its disc) for a null or
// empty path or an image that cannot be opened; otherwise the previous image
// is closed, the new one is read from now on, the lid reports open until a
// drive event closes it, and the result is 1.
PSX_API int cdrom_swap_disc(const char* path);

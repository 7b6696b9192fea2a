// The bezel artwork of window bring-up: the image a mod selected, drawn by
// the OpenGL renderer around a picture that leaves part of the window
// uncovered.
#pragma once

#include <string>

// Reads and decodes the image and hands it to the OpenGL renderer (its
// context ready), printing "bezel artwork WxH from PATH"; a file that
// cannot be read or decoded, or a texture the renderer cannot make,
// prints why it was not loaded and leaves no bezel. 1 when loaded.
int host_load_bezel_artwork(const std::string& path);

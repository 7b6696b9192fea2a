// The bezel artwork (see bezel_artwork.h). Main thread, after the OpenGL
// context is up; the run goes on without a bezel whatever fails.
#include "host/run/bezel_artwork.h"

#include <cstdio>

#include "host/startup/images/rgba_image.h"
#include "render/gl/presentation/gl_post.h"

int host_load_bezel_artwork(const std::string& path) {
  HostRgbaImage image;
  std::string reason;
  if (!host_read_rgba_image(path, &image, &reason)) {
    std::fprintf(stderr, "corvane: bezel artwork not loaded: %s\n", reason.c_str());
    return 0;
  }
  if (!gl_renderer_set_bezel(image.pixels.data(), image.width, image.height)) {
    std::fprintf(stderr, "corvane: bezel artwork not loaded: the renderer could not make a texture of %s\n",
                 path.c_str());
    return 0;
  }
  std::printf("corvane: bezel artwork %dx%d from %s\n", image.width, image.height, path.c_str());
  return 1;
}

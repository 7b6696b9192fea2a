// Writes the build constants of the fixture images (fixture_images.h) as the
// translator emits them for a game carrying them as "field_image" and
// "field_variant", with a fixed game and manifest identity.
#include <cstdio>
#include <string>

#include "game/authority/fixture_images.h"
#include "tools/translator/glue.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: authority_fixture_constants OUT.cpp\n");
    return 2;
  }
  xlate::GameInfo g;
  g.present = true;
  for (int i = 0; i < 32; ++i) {
    g.game_digest[i] = uint8_t(0xA0 + i);
    g.manifest_digest[i] = uint8_t(0x50 + i);
  }
  const std::pair<const char*, std::vector<uint8_t>> images[] = {
      {"field_image", authority_fixture::field_image()}, {"field_variant", authority_fixture::variant_image()}};
  for (const auto& [name, bytes] : images) {
    xlate::OverlayInfo ov;
    ov.image.name = name;
    ov.bytes = bytes;
    ov.load = authority_fixture::kLoad & 0x1FFFFFFFu;
    ov.digest = xlate::sha256(bytes.data(), bytes.size());
    g.overlays.push_back(std::move(ov));
  }
  const std::string text = xlate::authority_glue(g);
  FILE* f = std::fopen(argv[1], "wb");
  if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "authority_fixture_constants: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}

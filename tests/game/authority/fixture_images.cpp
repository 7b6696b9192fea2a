// The fixture field images (see fixture_images.h), read from the guest
// build's image files.
#include "game/authority/fixture_images.h"

#include <fstream>
#include <iterator>

namespace authority_fixture {

namespace {

std::vector<uint8_t> read(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

std::vector<uint8_t> field_image() { return read(AUTHORITY_FIELD_IMAGE); }
std::vector<uint8_t> variant_image() { return read(AUTHORITY_FIELD_VARIANT); }

}  // namespace authority_fixture

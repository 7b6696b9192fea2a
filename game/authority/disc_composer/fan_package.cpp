// The fan content package is not supported yet: the movie bundle and the
// package's compositor refuse with one message.
#include "game/authority/disc_composer/fan_package.h"

namespace OrvandaleValeth {
namespace {

bool refuse(std::string* error) {
  if (error) *error = "the Keystone Folio fan package is not supported yet";
  return false;
}

}  // namespace

bool decode_fmv_bundle(const std::vector<uint8_t>&, FanFmvBundle& out, std::string* error) {
  out = FanFmvBundle{};
  return refuse(error);
}

bool compose_fan_package_group(uint32_t, const std::vector<const IndexedFile*>&, const std::vector<uint8_t>&,
                               std::vector<uint8_t>&, std::string* error) {
  return refuse(error);
}

}  // namespace OrvandaleValeth

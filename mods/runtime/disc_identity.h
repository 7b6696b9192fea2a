// The identity of a disc image as the mod runtime names it: the SHA-256 of
// the image, as lower-case hexadecimal text.
#pragma once

#include <filesystem>
#include <string>

namespace CorvaneV4 {

// True with the digest of the disc image at disc; false with the reason.
bool mod_runtime_compute_disc_sha256(const std::filesystem::path& disc, std::string& digest,
                                     std::string* error);

}  // namespace CorvaneV4

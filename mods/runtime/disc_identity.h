// The digests the mod runtime names discs and files by, as 64 lower-case
// hexadecimal characters:
// - the mounted-disc identity: the disc as the reader presents it to the
//   drive (track table, every sector raw or as user data, subchannel Q when
//   an SBI file changes it), the same for a cue sheet, a single image or a
//   CHD of the same content;
// - the image digest: the stored bytes of an image (a CHD's decoded raw
//   sectors), used for executables, patches and derived-disc outputs;
// - the stock image source: the file of a cue sheet that disc byte offsets
//   of a plain image refer to.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "runtime/core/util/checksum.h"
#include "runtime/disc/image/disc_path.h"

namespace PS1 {
class ISOReader;
}

namespace CorvaneV4 {

// Feeds the 4 bytes of value, least significant first.
void sha256_update_u32(PsxSha256Context& state, uint32_t value);
// Finishes the digest as 64 lower-case hexadecimal characters.
std::string sha256_final_hex(PsxSha256Context& state);

// The mounted-disc identity of an open reader. On failure `identity` is left
// as it was.
bool mod_mounted_disc_identity(PS1::ISOReader& reader, std::string& identity, std::string* error);

// How many times a mounted disc image was opened to be read (the commit's
// reads of a disc), for the tests of the launcher's short cut.
uint64_t mod_disc_open_count();
// How many of those opens read the whole image for its identity rather than
// finding it remembered (disc_identity_cache.h).
uint64_t mod_disc_hash_count();

// Resolves, opens and identifies a disc, taking the identity from the
// remembered ones when the image's files are unchanged. An empty path succeeds with no
// reader and an empty identity; a failure leaves both empty.
bool mod_open_mounted_disc(const std::filesystem::path& disc, DiscPathResolution& resolution,
                           std::unique_ptr<PS1::ISOReader>& reader, std::string& identity, std::string* error);

// The image digest; an empty path gives an empty digest. `error` is required.
bool mod_image_digest(const std::filesystem::path& image, std::string& digest, std::string* error);

// The disc itself, or for a cue sheet the file of its first FILE line; empty
// with `*error` set when there is none. `error` is required.
std::filesystem::path mod_stock_image_source(const std::filesystem::path& disc, std::string* error);

// The mounted-disc identity of the disc image at `disc` (what --disc-hash
// prints); false with the reason.
bool mod_runtime_compute_disc_sha256(const std::filesystem::path& disc, std::string& digest, std::string* error);

}  // namespace CorvaneV4

// The game's indexed-file format: the mod plan's indexed files of the format
// "orvandale" are composed into a virtual disc by the disc composer. The last
// of the game's start-up registrations.
#include "game/authority/disc_composer/indexed_disc.h"
#include "mods/runtime/plugins.h"

namespace {
using ReaderHandler = bool (*)(PS1::ISOReader&, const std::vector<OrvandaleValeth::IndexedFile>&, uint32_t,
                               CorvaneV4::ModVirtualDisc&, std::string*);
const bool kRegistered = CorvaneV4::mod_runtime_register_indexed_file_handler(
    "orvandale", static_cast<ReaderHandler>(OrvandaleValeth::build_indexed_disc));
}  // namespace

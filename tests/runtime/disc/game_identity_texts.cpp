// Build identity texts of the identity tests (in place of a game's glue):
// GAME_TEXT and MANIFEST_TEXT come from the test's build definitions.
#include "runtime/disc/game_identity.h"

const char psx_game_identity_game_text[] = GAME_TEXT;
const char psx_game_identity_manifest_text[] = MANIFEST_TEXT;

// The fixture build's identity texts (the translated glue's in a real
// build): the game and manifest digests that fixture_constants_main gives
// the fixture images, so the runtime identity equals the build constants.
extern "C" {
extern const char psx_game_identity_game_text[] = "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebf";
extern const char psx_game_identity_manifest_text[] = "505152535455565758595a5b5c5d5e5f606162636465666768696a6b6c6d6e6f";
}

// The static authority over the fixture build's constants.
#include <gtest/gtest.h>

#include <cstring>

#include "game/authority/authority_build.h"
#include "game/authority/fixture_images.h"
#include "game/authority/proofs/static_auth.h"
#include "game/authority/proofs/static_auth_internal.h"
#include "runtime/core/util/checksum.h"
#include "runtime/disc/game_identity.h"

// The runtime identity the binding sees; linked with --wrap.
namespace {
// Real falls into the default branch of the wrapped lookup below, which asks the linked runtime;
// Other hands out g_other and None a null pointer.
enum class RuntimeIdentity { Real, Other, None };
RuntimeIdentity g_runtime = RuntimeIdentity::Real;
PsxGameIdentity g_other{};
}  // namespace

extern "C" const PsxGameIdentity* __real_psx_game_identity_runtime(void);
// With --wrap the linker sends calls to psx_game_identity_runtime from other objects here, and the
// __real_ name reaches the function itself. The answer hangs on the global g_runtime, so a test
// that changes it has to put Real back.
extern "C" const PsxGameIdentity* __wrap_psx_game_identity_runtime(void) {
  switch (g_runtime) {
    case RuntimeIdentity::Other: return &g_other;
    case RuntimeIdentity::None: return nullptr;
    default: return __real_psx_game_identity_runtime();
  }
}

namespace {

TEST(StaticAuth, MetadataIsValidWithTheCompiledTables) { EXPECT_TRUE(od_render_static_auth_metadata_is_valid()); }

TEST(StaticAuth, OneBrokenFieldMakesTheMetadataInvalid) {
  struct Row {
    const char* what;
    // A plain function pointer is enough because the lambdas in the rows capture nothing. Each one
    // changes either the record copies or the validation copy.
    void (*breaks)(StaticAuthManifestRecord* records, StaticAuthManifestValidation& v);
  };
  // Two rows move a pair together: "call PC" adds 4 to the return PC as well, and "callee" adds 4
  // to the expected callee. The distance within the pair stays as it was, so a check that only
  // compares the two with each other would let these rows through.
  const Row rows[] = {
      {"no producer record", [](StaticAuthManifestRecord*, StaticAuthManifestValidation& v) { v.producer_record_id = 17; }},
      {"producer elsewhere", [](StaticAuthManifestRecord*, StaticAuthManifestValidation& v) { v.producer_entry_pc += 4; }},
      {"no call-site record", [](StaticAuthManifestRecord*, StaticAuthManifestValidation& v) { v.call_site_record_id = 0; }},
      {"call PC", [](StaticAuthManifestRecord*, StaticAuthManifestValidation& v) { v.call_pc += 4; v.return_pc += 4; }},
      {"callee", [](StaticAuthManifestRecord*, StaticAuthManifestValidation& v) { v.callee += 4; v.expected_callee += 4; }},
      {"return PC", [](StaticAuthManifestRecord*, StaticAuthManifestValidation& v) { v.return_pc += 4; }},
      {"opcode", [](StaticAuthManifestRecord*, StaticAuthManifestValidation& v) { v.call_opcode = 2; }},
      {"expected callee", [](StaticAuthManifestRecord*, StaticAuthManifestValidation& v) { v.expected_callee = 0; }},
      {"call count", [](StaticAuthManifestRecord*, StaticAuthManifestValidation& v) { v.call_count = 2; }},
      {"delay-slot flag", [](StaticAuthManifestRecord*, StaticAuthManifestValidation& v) { v.delay_slot_flag = 0; }},
      // Rows 2 and 4 of the table are the call site (id 4) and the producer (id 3).
      {"call-site callee", [](StaticAuthManifestRecord* r, StaticAuthManifestValidation&) { r[2].callee = 0; }},
      {"producer address", [](StaticAuthManifestRecord* r, StaticAuthManifestValidation&) { r[4].guest_address = 0; }},
  };
  for (const Row& row : rows) {
    // Every row starts from new copies, so one row's damage can't reach the next and the compiled
    // tables stay untouched. The memcpy takes its size from this array, so the compiled table must
    // hold at least 16 records.
    StaticAuthManifestRecord records[16];
    std::memcpy(records, od_render_manifest_records, sizeof records);
    StaticAuthManifestValidation v = od_render_manifest_validation;
    // The untouched copy has to pass first; otherwise the failure expected below could come from
    // something other than the row's change.
    ASSERT_TRUE(od_render_static_auth_metadata_valid_in(records, 16, &v));
    row.breaks(records, v);
    EXPECT_FALSE(od_render_static_auth_metadata_valid_in(records, 16, &v)) << row.what;
  }
}

TEST(StaticAuth, CallSiteIsFoundByIdAndCarriesTheCallWindowDigest) {
  const StaticAuthManifestRecord* call = od_render_manifest_record_find(4);
  // Records are looked up by id, not by position: id 4 sits at index 2.
  ASSERT_EQ(call, &od_render_manifest_records[2]);
  EXPECT_EQ(call->kind, OD_RENDER_MANIFEST_CALL_SITE);
  EXPECT_EQ(call->callee, 0x8004B54Cu);
  EXPECT_STREQ(call->resources[1], "field-ot");

  const std::vector<uint8_t> image = authority_fixture::field_image();
  ASSERT_EQ(image.size(), 0x45000u);
  uint8_t window[32];
  // Subtracting the load address turns the guest address into an offset in the image. The window
  // is 16 bytes, four MIPS instructions, from 0x800781B4 up to 0x800781C4, which is the return PC
  // the profile test expects.
  psx_sha256_compute(image.data() + (0x800781B4u - authority_fixture::kLoad), 16, window);
  EXPECT_EQ(0, std::memcmp(call->call_window_digest, window, 32));
  EXPECT_EQ(0, std::memcmp(od_render_manifest_validation.call_window_digest, window, 32));
  // The producer and the image carry the field image's code digest.
  uint8_t code[32];
  psx_sha256_compute(image.data(), image.size(), code);
  EXPECT_EQ(0, std::memcmp(od_render_manifest_record_find(3)->identity, code, 32));
  EXPECT_EQ(0, std::memcmp(od_render_manifest_record_find(6)->identity, od_render_game_identity, 32));
  // An id that is not in the table gives null, so a caller has to check before it reads the
  // record.
  EXPECT_EQ(od_render_manifest_record_find(99), nullptr);
}

TEST(StaticAuth, ProfileAndExecutionCarryTheContract) {
  StaticAuthProfile p;
  od_render_static_auth_profile_from_metadata(&p);
  EXPECT_EQ(p.producer_record_id, 3u);
  EXPECT_EQ(p.call_site_record_id, 4u);
  EXPECT_EQ(p.producer_entry_pc, 0x80075B44u);
  EXPECT_EQ(p.game.namespace_crc32, od_render_namespace_crc32);
  EXPECT_NE(od_render_namespace_crc32, 0u);
  EXPECT_EQ(p.contract.return_pc, 0x800781C4u);
  EXPECT_EQ(p.contract.present, 1);
  EXPECT_EQ(p.contract.delay_slot_branch, 0);
  EXPECT_EQ(0, std::memcmp(p.contract.manifest_sha256, od_render_manifest_identity, 32));
  // The second 32 bytes of the pair repeat the manifest digest that the contract carries.
  EXPECT_EQ(0, std::memcmp(p.identity_pair + 32, od_render_manifest_identity, 32));

  for (uint32_t kind : {0u, 1u, 2u, 3u}) {
    StaticAuthExecution e;
    // The 0xEE fill makes a field that was left unwritten show up as a mismatch instead of passing
    // on a stray zero.
    std::memset(&e, 0xEE, sizeof e);
    ASSERT_EQ(od_render_static_auth_execution_for(&e, kind), &e);
    EXPECT_EQ(e.hook_kind, kind);
    EXPECT_EQ(e.hook_source, 0u);
    // memcmp compares padding as well as fields, so the execution needs a byte-for-byte copy of
    // the profile's contract whichever hook kind was asked for.
    EXPECT_EQ(0, std::memcmp(&e.contract, &p.contract, sizeof p.contract)) << kind;
    EXPECT_EQ(0, std::memcmp(&e.game_observed, &p.game, sizeof p.game));
  }
}

// The 32 bytes are laid out as a tag in bytes 0 to 3, a version in 4 to 7, the codegen hash in 8
// to 15 and zeros from 16 on. The integers are read back in host byte order, and the buffer starts
// uninitialised, so the zeros have to be written too.
TEST(StaticAuth, CacheIdentityNamesTheGenerator) {
  uint8_t id[32];
  od_render_static_auth_cache_identity(id);
  uint32_t tag, version;
  uint64_t hash;
  std::memcpy(&tag, id, 4);
  std::memcpy(&version, id + 4, 4);
  std::memcpy(&hash, id + 8, 8);
  EXPECT_EQ(tag, 26u);
  EXPECT_EQ(version, 19u);
  EXPECT_EQ(hash, od_render_codegen_hash);
  for (int i = 16; i < 32; ++i) EXPECT_EQ(id[i], 0);
}

TEST(StaticAuth, BindingNeedsTheBuildIdentity) {
  // A different runtime identity, then none: both flags false.
  std::memset(&g_other, 0x11, sizeof g_other);
  for (RuntimeIdentity r : {RuntimeIdentity::Other, RuntimeIdentity::None}) {
    g_runtime = r;
    // Both flags start as the opposite of the expected result, here and in the passing case below,
    // so the call has to write them in either outcome.
    bool bound = true, gated = true;
    EXPECT_FALSE(od_render_static_auth_bind_identity(&bound, &gated));
    EXPECT_FALSE(bound);
    EXPECT_FALSE(gated);
  }
  // Besides setting up the passing case, this restores the global for later tests. The loop above
  // uses EXPECT, which doesn't return on failure, so this line is still reached.
  g_runtime = RuntimeIdentity::Real;
  bool bound = false, gated = false;
  EXPECT_TRUE(od_render_static_auth_bind_identity(&bound, &gated));
  EXPECT_TRUE(bound);
  EXPECT_TRUE(gated);
}

}  // namespace

// Resource identity and the capability store: the content digest, the
// descriptor rules, registration, validation, retire and revoke, checkpoint
// records and the two-phase restore, each case checking the store's slots
// through the diagnostics.
#include <cstring>
#include <functional>
#include <random>

#include "resources_fixture.h"

using namespace resources_test;

namespace {

// The reference for the digest tests: xor a byte in, then multiply, with the product wrapping at
// 64 bits. Empty input returns the start value. A zero byte leaves the xor without effect and just
// multiplies, so n zeros multiply the hash by the n-th power of the constant, which is why a zero
// run can be digested without visiting its bytes.
uint64_t plain_fnv(const uint8_t* p, size_t n) {
  uint64_t h = 0x14650FB0739D0383ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

// Two counts because a capability can occupy a slot without being active: one staged by a running
// restore reads as {0, 1}, and a registered one as {1, 1}.
struct Slots {
  uint64_t active, in_use;
  bool operator==(const Slots&) const = default;
};
Slots slots() {
  const RepositoryDiagnostics d = diagnostics();
  return Slots{d.active_capabilities, d.capabilities_in_use};
}

TEST(ResourceDigest, VectorsAndThePlainByteLoop) {
  const uint8_t zeros[8] = {};
  EXPECT_EQ(od_render_resource_digest(zeros, 0), 0x14650FB0739D0383ull);
  // With no bytes to read a null pointer is accepted and gives the start value. Null with a length
  // of 5 gives 0, which here means refused.
  EXPECT_EQ(od_render_resource_digest(nullptr, 0), 0x14650FB0739D0383ull);
  EXPECT_EQ(od_render_resource_digest(zeros, 8), 0x47FE0D7EAF8E51E3ull);
  EXPECT_EQ(od_render_resource_digest("abc", 3), 0xE16801510DB89EFDull);
  EXPECT_EQ(od_render_resource_digest(nullptr, 5), 0u);

  // Buffers with long zero runs, at every alignment and with tails of any length.
  std::mt19937 g(49);
  // The 16 spare bytes cover the alignment offset: at most 7 + 4095 = 4102 bytes in, within the
  // 4112.
  std::vector<uint8_t> buf(4096 + 16);
  for (int round = 0; round < 200; ++round) {
    // The inner loop advances i, and a run of length 0 just draws again. Both loops check the
    // bound, since a run can be longer than what is left of the buffer.
    for (size_t i = 0; i < buf.size();) {
      const size_t run = g() % 300;
      const bool zero = g() % 2;
      // Setting the low bit keeps the bytes of a nonzero run from being zero, so zeros come in the
      // intended runs alone.
      for (size_t k = 0; k < run && i < buf.size(); ++k, ++i) buf[i] = zero ? 0 : uint8_t(g() | 1);
    }
    const size_t offset = g() % 8, n = g() % 4096;
    // The generator has a fixed seed, so the round printed on failure names the same buffer,
    // offset and length on the next run.
    ASSERT_EQ(od_render_resource_digest(buf.data() + offset, n), plain_fnv(buf.data() + offset, n)) << round;
  }
  // A record of a few words and a long zero tail, the zeros ending it or
  // followed by one more word and a short tail.
  std::vector<uint8_t> record(10520, 0);
  // Every fifth byte from 0 to 95 is set, to values from 1 to 96, and bytes 96 to 10519 stay zero.
  for (size_t i = 0; i < 96; i += 5) record[i] = uint8_t(i + 1);
  EXPECT_EQ(od_render_resource_digest(record.data(), record.size()), plain_fnv(record.data(), record.size()));
  // The length is 1315 words of 8 bytes. Byte 10504 opens word 1313 and byte 10519 is the last of
  // word 1314, so the long zero run now ends inside the record and not at its end.
  record[10504] = 0x80, record[10519] = 0x01;
  EXPECT_EQ(od_render_resource_digest(record.data(), record.size()), plain_fnv(record.data(), record.size()));

  // The zero-tail form reads only the bytes before the tail: the bytes past
  // it are garbage here, and it answers the plain loop over the buffer with
  // that tail zeroed. Tails of every length modulo a word, none, all, and a
  // used count past the size.
  for (const uint64_t used : {0ull, 1ull, 7ull, 8ull, 96ull, 97ull, 101ull, 5000ull, 10519ull, 10520ull, 20000ull}) {
    std::vector<uint8_t> read(record.begin(), record.end()), zeroed = read;
    // The two copies agree up to used and differ after it: 0xA5 in the one the function reads, 0
    // in the one the plain loop reads. A single tail byte read by the function would spoil the
    // digest. When used is 10520 or more the loop does nothing and the whole record counts.
    for (size_t i = used; i < read.size(); ++i) read[i] = 0xA5, zeroed[i] = 0;
    // The second size, 10517, is 1314 words and 5 bytes, so the tail also ends inside a word. With
    // it a used of 10519 or 10520 is past the size as well, and the bytes beyond the size must
    // stay out of the digest.
    for (const uint64_t size : {uint64_t(read.size()), uint64_t(read.size() - 3)})
      EXPECT_EQ(od_render_resource_digest_zero_tail(read.data(), size, used), plain_fnv(zeroed.data(), size))
          << used << " of " << size;
  }
  EXPECT_EQ(od_render_resource_digest_zero_tail(nullptr, 0, 0), 0x14650FB0739D0383ull);
  // A null pointer with a nonzero size is refused with 0, although a used count of 0 means that no
  // byte would have to be read.
  EXPECT_EQ(od_render_resource_digest_zero_tail(nullptr, 8, 0), 0u);
  EXPECT_EQ(od_render_resource_digest_zero_tail(zeros, 8, 0), 0x47FE0D7EAF8E51E3ull);

  ResourceIdentity id{};
  // The bytes run from 0x10 to 0x17, and the id is the first eight read as a little-endian word,
  // so the first byte ends up lowest: 0x17...10.
  for (int i = 0; i < 8; ++i) id.bytes[i] = uint8_t(0x10 + i);
  EXPECT_EQ(od_render_resource_identity_id(&id), 0x1716151413121110ull);
  EXPECT_EQ(od_render_resource_identity_id(nullptr), 0u);
}

// Each case changes a fresh copy of one valid image descriptor, so a refusal comes from that
// change. An all-zero descriptor passes although version 2 does not. Depth and codes go together:
// both or neither.
TEST(ResourceDescriptor, Rules) {
  const ResourceDescriptor image{1, 2, 16, 8, 64, 0, 0, 0, 0, 1, 1, 0, 0};
  struct Case {
    const char* name;
    std::function<void(ResourceDescriptor&)> change;
    int valid;
  } cases[] = {
      {"image", [](ResourceDescriptor&) {}, 1},
      {"all zero", [](ResourceDescriptor& d) { d = ResourceDescriptor{}; }, 1},
      {"version 2", [](ResourceDescriptor& d) { d.version = 2; }, 0},
      {"kind 8", [](ResourceDescriptor& d) { d.kind = 8; }, 0},
      {"no image with a width", [](ResourceDescriptor& d) { d.kind = 1; }, 0},
      {"no image", [](ResourceDescriptor& d) { d = ResourceDescriptor{1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }, 1},
      {"zero pitch", [](ResourceDescriptor& d) { d.pitch = 0; }, 0},
      {"depth without codes", [](ResourceDescriptor& d) { d.code_a = d.code_b = 0; }, 0},
      {"codes without depth", [](ResourceDescriptor& d) { d.depth = 0; }, 0},
      {"no depth, no codes", [](ResourceDescriptor& d) { d.depth = d.code_a = d.code_b = 0; }, 1},
      {"depth 3", [](ResourceDescriptor& d) { d.depth = 3; }, 0},
      {"code b 4", [](ResourceDescriptor& d) { d.code_b = 4; }, 0},
      {"unknown flag", [](ResourceDescriptor& d) { d.flags = 2; }, 0},
      {"VRAM origin without the flag", [](ResourceDescriptor& d) { d.vram_x = 4; }, 0},
      {"VRAM-backed", [](ResourceDescriptor& d) { d.flags = 1, d.vram_x = 1000, d.vram_y = 500, d.vram_width = 24, d.vram_height = 12; }, 1},
      {"VRAM past the right edge", [](ResourceDescriptor& d) { d.flags = 1, d.vram_x = 1000, d.vram_width = 25, d.vram_height = 1; }, 0},
      {"VRAM y 512", [](ResourceDescriptor& d) { d.flags = 1, d.vram_y = 512, d.vram_width = 1, d.vram_height = 1; }, 0},
      {"VRAM-backed without extent", [](ResourceDescriptor& d) { d.flags = 1; }, 0},
  };
  // The VRAM cases probe the limits from both sides: x 1000 with width 24 ends at 1024 and passes,
  // while width 25 ends at 1025 and is refused. In the same way y 500 with height 12 ends at 512,
  // and a rectangle starting at 512 is outside.
  for (const Case& c : cases) {
    ResourceDescriptor d = image;
    c.change(d);
    EXPECT_EQ(od_render_resource_descriptor_validate(&d), c.valid) << c.name;
  }
  EXPECT_EQ(od_render_resource_descriptor_validate(nullptr), 0);
}

using Capabilities = Resources;

TEST_F(Capabilities, RegistrationRules) {
  struct Case {
    const char* name;
    std::function<void(ResourceCapabilityDesc&)> change;
    int code;
  } cases[] = {
      {"owner", [](ResourceCapabilityDesc&) {}, 0},
      {"owner with access 2", [](ResourceCapabilityDesc& d) { d.access = 2; }, 1},
      {"owner with a zero digest", [](ResourceCapabilityDesc& d) { std::memset(d.artifact.image_digest, 0, 32); }, 1},
      {"owner with image size 0", [](ResourceCapabilityDesc& d) { d.artifact.image_size = 0; }, 1},
      {"importer with access 0", [](ResourceCapabilityDesc& d) { d.kind = 2, d.access = 0; }, 1},
      {"importer with access 8", [](ResourceCapabilityDesc& d) { d.kind = 2, d.access = 8; }, 1},
      {"importer with access 7", [](ResourceCapabilityDesc& d) { d.kind = 2, d.access = 7; }, 0},
      {"kind 3", [](ResourceCapabilityDesc& d) { d.kind = 3; }, 1},
      {"holder 0", [](ResourceCapabilityDesc& d) { d.holder = 0; }, 1},
      {"owner scope 0", [](ResourceCapabilityDesc& d) { d.owner_scope = 0; }, 1},
      {"class 6", [](ResourceCapabilityDesc& d) { d.lifetime_class = 6; }, 1},
      {"authority 0", [](ResourceCapabilityDesc& d) { d.authority_level = 0; }, 1},
      {"authority 6", [](ResourceCapabilityDesc& d) { d.authority_level = 6; }, 1},
  };
  for (const Case& c : cases) {
    // The store is emptied for each case, so the slot counts below are those of this case's
    // registration: one slot on success, none after a refusal.
    od_render_resource_repository_reset();
    ResourceCapabilityDesc d = owner_desc(0xA1, 2, 0x77);
    c.change(d);
    // The reference and the flag start with values that a successful registration has to
    // overwrite; created must go from 7 to 1.
    CapabilityRef r{9, 9, 9, 9};
    uint8_t created = 7;
    EXPECT_EQ(od_render_resource_capability_register_tracked(&d, &r, &created), c.code) << c.name;
    EXPECT_EQ(slots(), (Slots{c.code ? 0u : 1u, c.code ? 0u : 1u})) << c.name;
    if (c.code) continue;
    EXPECT_EQ(created, 1) << c.name;
    EXPECT_EQ(r.kind, d.kind);
    EXPECT_EQ(r.holder, 0xA1u);
    EXPECT_NE(r.capability_id, 0u);
    EXPECT_EQ(r.ambient, 0);
    // The same description again: the same reference, nothing made.
    CapabilityRef again{};
    EXPECT_EQ(od_render_resource_capability_register_tracked(&d, &again, &created), 0);
    // Registering an equal description is answered with the existing capability, and created tells
    // the caller which of the two happened. A caller that undoes its own registrations needs that
    // flag, or it could retire a capability another one still uses.
    EXPECT_EQ(created, 0);
    EXPECT_TRUE(again.kind == r.kind && again.holder == r.holder && again.capability_id == r.capability_id &&
                again.ambient == r.ambient);
    // The reserved words of the artifacts do not make it another description.
    d.artifact.reserved = 5;
    d.importer_artifact.reserved = 6;
    // The description now differs from the registered one in the two reserved words alone, which
    // are left out of the comparison, so it still finds the same capability.
    EXPECT_EQ(od_render_resource_capability_register_tracked(&d, &again, &created), 0);
    EXPECT_EQ(created, 0);
    EXPECT_EQ(slots(), (Slots{1, 1}));
  }
  CapabilityRef r;
  uint8_t created;
  const ResourceCapabilityDesc d = owner_desc(1, 1, 1);
  // The description is valid here, so the 1 is for the missing created pointer.
  EXPECT_EQ(od_render_resource_capability_register_tracked(&d, &r, nullptr), 1);
  EXPECT_EQ(od_render_resource_capability_register_tracked(nullptr, &r, &created), 1);
}

TEST_F(Capabilities, Validation) {
  const ResourceCapabilityDesc desc = owner_desc(0xB0, 3, 0x99);
  const CapabilityRef c = registered(desc);
  CapabilityRef ambient_owner = c;
  ambient_owner.ambient = 1;
  CapabilityRef other_holder = c;
  other_holder.holder = 0xB1;
  CapabilityRef unknown = c;
  // One capability is registered, so any other id is unknown to the store, whatever the rest of
  // the reference says.
  unknown.capability_id ^= 0x5555;
  CapabilityRef ambient_unknown = unknown;
  ambient_unknown.ambient = 1;
  // The codes separate three failures: 1 for a class or scope that no capability can have, 4 for
  // an id the store does not know, and 5 for a known capability that does not fit the request. The
  // id is looked up before the ambient flag is judged, so the flag gives 5 on the known id and 4
  // on the unknown one.
  struct Case {
    const char* name;
    const CapabilityRef* ref;
    uint32_t lifetime_class;
    uint64_t scope;
    int code;
  } cases[] = {
      {"the capability", &c, 3, 0x99, 0},
      {"ambient", nullptr, 3, 0x99, 0},  // filled below
      {"another class", &c, 2, 0x99, 5},
      {"another scope", &c, 3, 0x98, 5},
      {"another holder", &other_holder, 3, 0x99, 5},
      {"an ambient flag on an owner reference", &ambient_owner, 3, 0x99, 5},
      {"an unknown id", &unknown, 3, 0x99, 4},
      {"an ambient flag on an unknown id", &ambient_unknown, 3, 0x99, 4},
      {"class 6", &c, 6, 0x99, 1},
      {"scope 0", &c, 3, 0, 1},
  };
  const CapabilityRef amb = ambient();
  // The index is tied to the ambient case being second in the table. Left null, that case would
  // get the 1 of a missing reference.
  cases[1].ref = &amb;
  for (const Case& k : cases) {
    const Slots before = slots();
    ResourceCapabilityDesc out{};
    EXPECT_EQ(od_render_resource_capability_validate(k.ref, k.lifetime_class, k.scope, &out), k.code) << k.name;
    EXPECT_EQ(slots(), before) << k.name;
    // The description is compared for the registered capability alone; the ambient reference also
    // validates with 0, but no registration stands behind it.
    if (k.code == 0 && k.ref == &c) {
      EXPECT_EQ(out.holder, 0xB0u) << k.name;
    }
  }
  EXPECT_EQ(od_render_resource_capability_validate(nullptr, 3, 0x99, nullptr), 1);
}

TEST_F(Capabilities, RetireWaitsForItsResourcesAndRevokeDropsThem) {
  const CapabilityRef c = registered(owner_desc(0xC0, 2, 0x5C0FE));
  const std::vector<uint8_t> data = bytes(64, 3);
  ResourceRef r{};
  const ResourceImport in = import_of(0x101, data, c, 2, 0x5C0FE, OD_RENDER_IMPORT_NATIVE);
  ASSERT_EQ(od_render_resource_import_native(&in, &r), 0);

  // Refusals change nothing.
  struct Case {
    // The fields are all 64 bits wide so that the last case can pass a kind of 2^32 + 1. Cut to 32
    // bits it would be 1 and name the real capability, so it has to be refused before any
    // narrowing.
    uint64_t kind, holder, id, ambient;
    int code;
  } refused[] = {
      {0, 0, 0, 1, 1},                          // the ambient reference names nothing
      {1, 0xC0, c.capability_id, 1, 1},         // malformed
      {1, 0xC0, c.capability_id ^ 1, 0, 4},     // unknown
      {2, 0xC0, c.capability_id, 0, 5},         // another kind
      {1, 0xC1, c.capability_id, 0, 5},         // another holder
      {1ull << 32 | 1, 0xC0, c.capability_id, 0, 1},  // a kind word beyond 32 bits
  };
  for (const Case& k : refused) {
    EXPECT_EQ(od_render_resource_capability_retire(k.kind, k.holder, k.id, k.ambient), k.code);
    // Revoke runs on the same arguments right after retire and must refuse with the same code. The
    // counts that follow show that neither touched the capability or its entry.
    EXPECT_EQ(od_render_resource_capability_revoke(k.kind, k.holder, k.id, k.ambient), k.code);
    EXPECT_EQ(slots(), (Slots{1, 1}));
    EXPECT_EQ(diagnostics().entries_in_use, 1u);
  }

  // Retire: the capability stays for the entry imported under it, but an
  // equal registration now makes a new one ...
  EXPECT_EQ(od_render_resource_capability_retire(1, 0xC0, c.capability_id, 0), 0);
  // The retired capability still counts as active and still validates, because the entry imported
  // under it depends on it.
  EXPECT_EQ(slots(), (Slots{1, 1}));
  EXPECT_EQ(od_render_resource_capability_validate(&c, 2, 0x5C0FE, nullptr), 0);
  {
    const ResourceCapabilityDesc same = owner_desc(0xC0, 2, 0x5C0FE);
    CapabilityRef fresh{};
    uint8_t created = 0;
    ASSERT_EQ(od_render_resource_capability_register_tracked(&same, &fresh, &created), 0);
    EXPECT_EQ(created, 1);
    EXPECT_NE(fresh.capability_id, c.capability_id);
    // Nothing was imported under the fresh capability, so its retirement frees the slot
    // immediately. The count returns to the one that is waiting for its entry.
    EXPECT_EQ(od_render_resource_capability_retire(1, 0xC0, fresh.capability_id, 0), 0);  // gone at once
    EXPECT_EQ(slots(), (Slots{1, 1}));
  }
  // ... and goes with the entry.
  EXPECT_EQ(od_render_resource_retire_current(r.identity_id, r.generation), 0);
  // The entry was the last thing holding the retired capability, so the slot is freed with it and
  // the id becomes unknown, 4.
  EXPECT_EQ(slots(), (Slots{0, 0}));
  EXPECT_EQ(od_render_resource_capability_validate(&c, 2, 0x5C0FE, nullptr), 4);

  // Revoke ends the entries at once, held ones when their last use goes.
  const CapabilityRef d = registered(owner_desc(0xD0, 2, 0x5C0FE));
  ResourceRef held{}, free_one{};
  const ResourceImport a = import_of(0x201, data, d, 2, 0x5C0FE, OD_RENDER_IMPORT_NATIVE);
  const ResourceImport b = import_of(0x202, data, d, 2, 0x5C0FE, OD_RENDER_IMPORT_NATIVE);
  ASSERT_EQ(od_render_resource_import_native(&a, &held), 0);
  ASSERT_EQ(od_render_resource_import_native(&b, &free_one), 0);
  // The use taken here is what separates the two entries: revoke can free the second at once, but
  // has to leave this one in place until it is released.
  ASSERT_EQ(od_render_resource_retain(held.identity_id, held.generation), 0);
  const uint64_t retired_before = diagnostics().retirements;
  EXPECT_EQ(od_render_resource_capability_revoke(1, 0xD0, d.capability_id, 0), 0);
  const RepositoryDiagnostics after = diagnostics();
  // Both entries count as retired, held or not, although one of them still occupies its slot.
  EXPECT_EQ(after.retirements, retired_before + 2);
  EXPECT_EQ(after.entries_in_use, 1u);  // the held one
  // Unlike retire, revoke does not wait: the capability is gone while an entry imported under it
  // is still held.
  EXPECT_EQ(slots(), (Slots{0, 0}));
  ResourceView v;
  ASSERT_EQ(od_render_resource_view(held.identity_id, held.generation, &v), 0);
  // The holder can still view the entry, but it is no longer the current one for its identity. The
  // release below gives up the last use and frees it.
  EXPECT_EQ(v.current, 0);
  EXPECT_EQ(od_render_resource_release(held.identity_id, held.generation), 0);
  EXPECT_EQ(diagnostics().entries_in_use, 0u);
}

TEST_F(Capabilities, CheckpointRecords) {
  const CapabilityRef c = registered(importer_desc(0xE0, 3, 0x42));
  CapabilityCheckpointRecord rec{};
  // Writing a record follows the codes of validation: 5 for a class the capability does not have,
  // 1 for scope 0 and 4 for an unknown id.
  EXPECT_EQ(od_render_resource_capability_checkpoint(&c, 2, 0x42, &rec), 5);  // another class
  EXPECT_EQ(od_render_resource_capability_checkpoint(&c, 3, 0, &rec), 1);
  CapabilityRef unknown = c;
  unknown.capability_id ^= 1;
  EXPECT_EQ(od_render_resource_capability_checkpoint(&unknown, 3, 0x42, &rec), 4);
  ASSERT_EQ(od_render_resource_capability_checkpoint(&c, 3, 0x42, &rec), 0);
  EXPECT_EQ(std::memcmp(rec.bytes, "ODCA", 4), 0);
  EXPECT_EQ(rec.bytes[4], 1);

  ResourceCapabilityDesc out{};
  EXPECT_EQ(od_render_resource_capability_checkpoint_validate(&rec, &c, 3, 0x42, &out), 0);
  // The description is read back out of the record; the locator is 5 * 1024 + 7 = 5127.
  EXPECT_EQ(out.locator, 5u * 1024 + 7);
  // A sound record asked about under another class, scope or holder gives 2. Damage to the bytes
  // gives 1, as does the ambient reference, so a caller can tell a wrong context from a broken
  // record.
  EXPECT_EQ(od_render_resource_capability_checkpoint_validate(&rec, &c, 2, 0x42, nullptr), 2);
  EXPECT_EQ(od_render_resource_capability_checkpoint_validate(&rec, &c, 3, 0x43, nullptr), 2);
  CapabilityRef other = c;
  other.holder = 0xE1;
  EXPECT_EQ(od_render_resource_capability_checkpoint_validate(&rec, &other, 3, 0x42, nullptr), 2);
  const CapabilityRef amb = ambient();
  EXPECT_EQ(od_render_resource_capability_checkpoint_validate(&rec, &amb, 3, 0x42, nullptr), 1);
  // Any byte of the first 192 changed, or a lane, fails the check lanes.
  for (int i : {0, 4, 9, 20, 100, 191, 192, 223}) {
    CapabilityCheckpointRecord bad = rec;
    // One bit is flipped in a fresh copy. Positions 0 and 4 fall on the tag and the byte after it,
    // and they fail with the same 1 as the rest.
    bad.bytes[i] ^= 0x10;
    EXPECT_EQ(od_render_resource_capability_checkpoint_validate(&bad, &c, 3, 0x42, nullptr), 1) << i;
  }
}

TEST_F(Capabilities, TwoPhaseRestore) {
  const ResourceCapabilityDesc desc = owner_desc(0xF0, 2, 0x10);
  const CapabilityRef live = registered(desc);
  CapabilityCheckpointRecord rec{};
  ASSERT_EQ(od_render_resource_capability_checkpoint(&live, 2, 0x10, &rec), 0);

  // Both ways of staging need a restore in progress and answer 6 without one.
  EXPECT_EQ(od_render_resource_capability_restore_stage(2, 0x20, 1, 0xF0, live.capability_id, 0), 6);
  CapabilityRef staged{};
  EXPECT_EQ(od_render_resource_capability_checkpoint_restore_stage(&rec, &live, 2, 0x10, 0x20, &staged), 6);
  // Begin answers 1 when it opens a restore and 0 when one is already open, the reverse of the
  // calls around it, where 0 is success.
  EXPECT_EQ(od_render_resource_capability_restore_begin(), 1);
  EXPECT_EQ(od_render_resource_capability_restore_begin(), 0);

  // The record of a live capability stages that capability.
  ASSERT_EQ(od_render_resource_capability_checkpoint_restore_stage(&rec, &live, 2, 0x10, 0x20, &staged), 0);
  EXPECT_EQ(staged.capability_id, live.capability_id);
  EXPECT_EQ(od_render_resource_capability_checkpoint_restore_stage(&rec, &live, 2, 0x10, 0x21, &staged), 2);
  // Within one restore a capability can be staged for one new scope. It is staged for 0x20
  // already, so 0x21 is refused with 2, whether it comes by record or by reference.
  EXPECT_EQ(od_render_resource_capability_restore_stage(2, 0x21, 1, 0xF0, live.capability_id, 0), 2);
  EXPECT_EQ(od_render_resource_capability_restore_stage(2, 0x20, 1, 0xF1, live.capability_id, 0), 5);
  // While the restore runs it validates under its staged scope too.
  EXPECT_EQ(od_render_resource_capability_validate(&live, 2, 0x20, nullptr), 0);
  // The old scope goes on working during the restore, so what uses the live capability is not
  // disturbed before the commit.
  EXPECT_EQ(od_render_resource_capability_validate(&live, 2, 0x10, nullptr), 0);
  od_render_resource_capability_restore_cancel();
  // The capability itself was there before the restore and stays. The cancel takes away the staged
  // scope, so 0x20 gives 5, a known capability that does not fit.
  EXPECT_EQ(od_render_resource_capability_validate(&live, 2, 0x20, nullptr), 5);
  EXPECT_EQ(slots(), (Slots{1, 1}));

  // A record whose capability is gone: one new capability, shared by every
  // record of that saved id, gone again at cancel ...
  ASSERT_EQ(od_render_resource_capability_retire(1, 0xF0, live.capability_id, 0), 0);
  // No resource was imported under this capability, so the retire frees it at once and the next
  // restore finds no live one for the record.
  EXPECT_EQ(slots(), (Slots{0, 0}));
  ASSERT_EQ(od_render_resource_capability_restore_begin(), 1);
  CapabilityRef first{}, second{};
  ASSERT_EQ(od_render_resource_capability_checkpoint_restore_stage(&rec, &live, 2, 0x10, 0x30, &first), 0);
  ASSERT_EQ(od_render_resource_capability_checkpoint_restore_stage(&rec, &live, 2, 0x10, 0x30, &second), 0);
  EXPECT_NE(first.capability_id, live.capability_id);
  // The second record does not make another capability. The restore remembers which new one stands
  // for the saved id, so resources that shared a capability before the save share one again.
  EXPECT_EQ(first.capability_id, second.capability_id);
  EXPECT_EQ(od_render_resource_capability_checkpoint_restore_stage(&rec, &live, 2, 0x10, 0x31, &second), 2);
  EXPECT_EQ(slots(), (Slots{0, 1}));  // staged, not active
  EXPECT_EQ(od_render_resource_capability_validate(&first, 2, 0x30, nullptr), 0);
  od_render_resource_capability_restore_cancel();
  EXPECT_EQ(slots(), (Slots{0, 0}));
  // This capability was made by the restore, so the cancel removes it altogether and its id is
  // unknown, 4, where the live one above gave 5.
  EXPECT_EQ(od_render_resource_capability_validate(&first, 2, 0x30, nullptr), 4);

  // ... or usable under its staged scope after commit.
  ASSERT_EQ(od_render_resource_capability_restore_begin(), 1);
  ASSERT_EQ(od_render_resource_capability_checkpoint_restore_stage(&rec, &live, 2, 0x10, 0x30, &first), 0);
  od_render_resource_capability_restore_commit();
  EXPECT_EQ(slots(), (Slots{1, 1}));
  EXPECT_EQ(od_render_resource_capability_validate(&first, 2, 0x30, nullptr), 0);
  // The committed capability belongs to the new scope alone. The 0x10 kept in the record served to
  // check the record and gives no access afterwards.
  EXPECT_EQ(od_render_resource_capability_validate(&first, 2, 0x10, nullptr), 5);
  EXPECT_EQ(od_render_resource_capability_restore_begin(), 1);  // the restore ended
  od_render_resource_capability_restore_cancel();
}

}  // namespace

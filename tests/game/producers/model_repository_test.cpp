// The model repository on its own: stores, templates, invalidation, packet
// copies, the resolvers' codes and the producer anchors, with recording
// services and a small guest RAM behind the CPU context.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/native_render/bridge/native_stream.h"
#include "game/producers/model/model_repository.h"
#include "game/producers/model/model_repository_internal.h"
#include "model_source_fixture.h"

namespace {

// Address of the packet's tag word. Sources are keyed by the command word one word later, so this
// packet is looked up as kPacket + 4, and its physical form is 0x00100004.
constexpr uint32_t kPacket = 0x80100000;  // guest packet of the first source
constexpr uint64_t kScene = 77;

// ---- Services -----------------------------------------------------------

struct Recorder {
  // Addresses exactly as the repository passed them to the hint services. The tests compare them
  // with the physical command word address, such as 0x00100004, not with the 0x80... form.
  std::vector<uint32_t> ft3_hints, ft4_hints;
  std::vector<std::pair<uint32_t, uint32_t>> watches, descriptor_watches;
  std::vector<GpuSemanticDraw> anchors;
  uint64_t scene = kScene;
  // The default of 0 revokes nothing, because validate already turns down a serial of 0. ticket()
  // hands out serial 5, so setting 5 here fails all default tickets at once, while another serial
  // fails only the record that was given it.
  uint64_t revoked = 0;  // token serial whose tickets no longer hold
  bool descriptor_overlap = false;
  bool refuse_anchor = false;
  int descriptor_resets = 0;
};
// The services are plain function pointers and their lambdas capture nothing, so they reach the
// running test's recorder through this pointer. SetUp must set it before a service is called.
Recorder* g = nullptr;

bool validate(const od_render_producer_proof* p) { return p && p->token_serial && p->token_serial != g->revoked; }
bool validate_binding(const od_render_producer_proof* p, const od_render_packet_binding* b) {
  return b && b->kind >= 1 && b->kind <= 4 && validate(p);
}
// Only kind 3 is checked for linkage: the word before the packet must be its tag, compared without
// the top three address bits. A packet at 0x80100004 with a tag at 0x00100000 passes, since both
// sides reduce to 0x00100000.
bool binding_check(const od_render_packet_binding* b) {
  return b && (b->kind != 3 || ((b->packet_address - 4) & 0x1FFFFFFF) == (b->tag_address & 0x1FFFFFFF));
}
const od_render_producer_proof_services kProof = {nullptr, validate, validate_binding, binding_check, nullptr};

// The members are filled by position, so the order here must follow the declaration of
// ModelRepositoryServices. The lambdas read g when they are called, not when this table is built;
// the fixture builds it before SetUp has pointed g at its recorder.
ModelRepositoryServices services() {
  return ModelRepositoryServices{
      &kProof,
      [](uint32_t a) { g->ft3_hints.push_back(a); },
      [](uint32_t a) { g->ft4_hints.push_back(a); },
      []() -> uint64_t { return g->scene; },
      [](const GpuSemanticDraw* d) {
        // A refused draw is not recorded, so the anchors list counts accepted draws only.
        if (g->refuse_anchor) return false;
        g->anchors.push_back(*d);
        return true;
      },
      [](uint32_t a, uint32_t n) { g->watches.push_back({a, n}); },
      [](uint32_t a, uint32_t n) { g->descriptor_watches.push_back({a, n}); },
      []() { ++g->descriptor_resets; },
      [](uint32_t, uint32_t) { return g->descriptor_overlap; },
  };
}

// ---- Guest RAM ------------------------------------------------------------

std::vector<uint8_t> g_ram(0x200000);
// The mask folds an address into the 2 MiB buffer and drops the two low bits: 0x80130004 and
// 0x00130004 both read offset 0x130004, and an unaligned address reads the word that contains it.
uint32_t load32(uint32_t a) {
  uint32_t v;
  std::memcpy(&v, &g_ram[a & 0x1FFFFC], 4);
  return v;
}
void poke(uint32_t a, uint32_t v) { std::memcpy(&g_ram[a & 0x1FFFFC], &v, 4); }

// ---- Records ------------------------------------------------------------

od_render_producer_proof ticket(uint8_t kind = 1) {
  od_render_producer_proof p{};
  p.token_serial = 5;
  // Kind 1 is the kind that a candidate change drops. Tests that need a source to outlive that
  // event set kind 0 on the record afterwards.
  p.kind = kind;
  return p;
}

using model_test::quad_primitive;

// Takes the address of the tag word and stores the command word's address, 4 higher. An identity
// of 0 means the source has no producer identity. The default command 0x2D resolves without a
// known writer, which keeps writer authorisation out of tests that are not about it.
ModelFt4Source ft4(uint32_t packet, uint8_t command = 0x2D, uint32_t identity = 0, uint32_t index = 0) {
  ModelFt4Source s{};
  s.primitive = quad_primitive();
  s.proof = ticket();
  s.source_address = packet + 4;
  s.producer_identity = identity;
  s.identity_index = index;
  s.has_identity = identity != 0;
  s.command = command;
  s.valid = 1;
  return s;
}

ModelFt3Source ft3(uint32_t packet, bool native = true) {
  ModelFt3Source s{};
  s.primitive = quad_primitive();
  // The shared fixture primitive is a quad; an FT3 source keeps only its first triangle.
  s.primitive.triangle_count = 1;
  s.primitive.triangles[0].count = 1;
  s.proof = ticket();
  s.source_address = packet + 4;
  s.command_word = 0x24808080;
  // With native false the source can be stored and found but does not resolve: it is stale until a
  // link is finished or a copy rebuilds it.
  s.native = native;
  s.valid = 1;
  return s;
}

// Builds the request the stream would make for a packet whose tag is at the given address:
// 0x80100000 becomes command_id 0x00100004. The count leaves out the tag, so it is 9 words for an
// FT4 and 7 for an FT3. A writer is passed on even when known is false, which lets a test show
// that the key alone does not authorise.
GuestRenderNativeStreamMissRequest miss(uint32_t packet, uint8_t command, uint64_t words = 9,
                                        GuestRenderNativeStreamSourceKey writer = {0, 0, 0}, bool known = false) {
  GuestRenderNativeStreamMissRequest r{};
  r.command_id = (packet & 0x1FFFFFFF) + 4;
  r.source_base = r.command_id;
  r.gp0_source_kind = 1;
  r.opcode = command;
  r.word_count = words;
  r.source_key = writer;
  r.source_key_present = known;
  return r;
}

// The ticket has serial 5 like the sources' tickets, so revoking 5 also makes these templates fail
// validation.
ModelPacketTemplate packet_template(uint32_t packet, uint32_t descriptor) {
  ModelPacketTemplate t{};
  t.proof = ticket();
  t.packet_address = packet;
  t.descriptor_address = descriptor;
  t.command_word = 0x2C808080;
  t.valid = 1;
  return t;
}

// The overlap flag is set apart from the address range, because the handler relies on it: a write
// inside a packet with the flag clear leaves the source in place.
od_render_invalidation_event write_event(uint32_t address, uint32_t length, bool overlap, uint32_t mask = 0) {
  od_render_invalidation_event e{};
  e.kind = OD_INVALIDATION_GUEST_WRITE;
  e.address = address;
  e.length = length;
  e.classification = mask;
  e.flags[0] = overlap;
  return e;
}

class ModelRepository : public ::testing::Test {
 public:
  Recorder rec;
  // Filled when the fixture is constructed and still right after SetUp replaces the recorder's
  // contents, since the table holds no state of its own.
  ModelRepositoryServices svc = services();
  PsxCpuContext ctx{};
  // Also called by hand before each row of the table tests, so it has to bring the recorder, the
  // repository and the guest RAM back to empty by itself. Without that, sources and hints of one
  // row would leak into the next.
  void SetUp() override {
    rec = Recorder{};
    g = &rec;
    model_repository::model_repository_reset_all();
    std::fill(g_ram.begin(), g_ram.end(), 0);
    ctx.load32 = load32;
  }
  void TearDown() override { model_repository::model_repository_reset_all(); }

  // Mode 2 is the one in which the resolver answers; mode 1 gives NOT_MINE. The request names no
  // writer, so this helper suits only commands that need no authorisation, such as the default
  // 0x2D. The draw is thrown away and only the code is returned.
  uint32_t resolve4(uint32_t packet, uint8_t command = 0x2D) {
    const auto r = miss(packet, command);
    GpuSemanticDraw d{};
    return od_render_model_repository_resolve_ft4(&r, 2, &d, &svc);
  }
  // Same as resolve4 with the FT3 count of 7 words. Commands 0x24 and 0x26 resolve this way, while
  // 0x25 needs a writer and would give NOT_MINE.
  uint32_t resolve3(uint32_t packet, uint8_t command = 0x24) {
    const auto r = miss(packet, command, 7);
    GpuSemanticDraw d{};
    return od_render_model_repository_resolve_ft3(&r, 2, &d, &svc);
  }
  // Runs the guest copy routine's entry and return around a copy of
  // length bytes from source to destination in the test's RAM.
  void guest_copy(uint32_t destination, uint32_t source, uint32_t length,
                  const std::function<void()>& while_copying = [] {}) {
    // Registers 4, 5 and 6 are the first three arguments in the MIPS calling convention:
    // destination, source and length. They must be set before the begin call, which sees the copy
    // only through the context.
    ctx.gpr[4] = destination;
    ctx.gpr[5] = source;
    ctx.gpr[6] = length;
    od_render_model_repository_begin_packet_copy(&ctx, 2);
    // The bytes move between begin and finish, as in the guest. Only the start addresses are
    // masked, so both ranges must end inside the 2 MiB buffer.
    std::memmove(&g_ram[destination & 0x1FFFFF], &g_ram[source & 0x1FFFFF], length);
    // Runs after the bytes have arrived and before finish looks at them, so a test can make the
    // destination differ from the source.
    while_copying();
    // Register state as the copy routine leaves it: the result register holds the destination, the
    // two pointers stand past the end and the count is 0. For 72 bytes to 0x80120000, register 4
    // ends at 0x80120048, so finish can no longer read the length from register 6.
    ctx.gpr[2] = destination;
    ctx.gpr[4] = destination + length;
    ctx.gpr[5] = source + length;
    ctx.gpr[6] = 0;
    od_render_model_repository_finish_packet_copy(&ctx, 0, &svc);
  }
  // Each word gets its own nonzero value, starting at 0x91210000 for kPacket. Destination RAM
  // starts as zeros, so a destination that was not copied cannot match by accident.
  void write_packet(uint32_t packet, uint32_t words) {
    for (uint32_t i = 0; i < words; ++i) poke(packet + 4 * i, 0x11110000u + packet + i);
  }
};

// The edge cases of the repository, one row each.
TEST_F(ModelRepository, EdgeCases) {
  struct Case {
    const char* name;
    // The rows receive the fixture by reference, which is why its members are public. An ASSERT
    // that fails inside a row returns from that lambda only, so the later rows still run.
    std::function<void(ModelRepository&)> run;
  } cases[] = {
      {"two FT4 sources at one address keep one slot",
       [](ModelRepository& t) {
         const ModelFt4Source first = ft4(kPacket, 0x2C, 1);
         ASSERT_EQ(od_render_model_repository_store_ft4_source(&first, nullptr, &t.svc), 1);
         ModelFt4Source second = ft4(kPacket, 0x2D, 2);
         ASSERT_EQ(od_render_model_repository_store_ft4_source(&second, nullptr, &t.svc), 1);
         EXPECT_EQ(od_render_model_repository_ft4_source_count(), 1u);
         ASSERT_NE(od_render_model_repository_find_ft4_source(kPacket + 4), nullptr);
         // Identity 2 belongs to the second store, so the later source replaced the earlier one
         // and was not merely ignored, even though the two commands differ.
         EXPECT_EQ(od_render_model_repository_find_ft4_source(kPacket + 4)->producer_identity, 2u);
       }},
      {"an FT4 store at an address the lookup cannot key is refused and claims no slot",
       [](ModelRepository& t) {
         // Two different reasons for having no key: 0x1F800000 lies in the scratchpad and not in
         // main RAM, and kPacket + 2 gives a source address that is not word aligned.
         for (const uint32_t packet : {0x1F800000u, kPacket + 2}) {
           const ModelFt4Source s = ft4(packet);
           EXPECT_EQ(od_render_model_repository_store_ft4_source(&s, nullptr, &t.svc), 0) << std::hex << packet;
         }
         EXPECT_EQ(od_render_model_repository_ft4_source_count(), 0u);
       }},
      {"draws resolved in scene 0 share one producer anchor",
       [](ModelRepository& t) {
         // The same producer with two indices. Resolving the first makes the second the one to be
         // recorded as an anchor.
         ModelFt4Source a = ft4(kPacket, 0x2D, 0x51, 1), b = ft4(kPacket + 0x40, 0x2D, 0x51, 2);
         for (ModelFt4Source* s : {&a, &b}) {
           RenderMaterial& m = s->primitive.material;  // a draw head other than all zero
           m.texture_page = 0x1A;
           m.page_x = 0xA;
           m.page_y = 1;
           od_render_model_repository_store_ft4_source(s, nullptr, &t.svc);
         }
         // Set before the resolve, so that the draw itself carries scene 0. Scene 0 must count as
         // an ordinary value when anchors are compared; otherwise each of the three calls below
         // would add another anchor.
         t.rec.scene = 0;
         const auto r = miss(kPacket, 0x2D);
         GpuSemanticDraw resolved{};
         ASSERT_EQ(od_render_model_repository_resolve_ft4(&r, 2, &resolved, &t.svc), OD_MODEL_RESOLVE_RESOLVED);
         for (int i = 0; i < 3; ++i)
           ASSERT_EQ(od_render_model_repository_record_resolved_producer_anchors(kPacket, &resolved, &t.svc), 1);
         EXPECT_EQ(od_render_model_repository_anchor_count(), 1u);
         EXPECT_EQ(t.rec.anchors.size(), 3u);  // the other source, once per resolved draw
       }},
      {"a write at source + 32 invalidates an FT4 source, one at + 36 does not",
       [](ModelRepository& t) {
         const ModelFt4Source s = ft4(kPacket);
         od_render_model_repository_store_ft4_source(&s, nullptr, &t.svc);
         // From the command word an FT4 covers 9 words, bytes 0 to 35. Offset 36 is the first byte
         // past the packet and offset 32 is its last word, so the two writes test both sides of
         // the edge.
         od_render_model_repository_invalidate_overlapping(kPacket + 4 + 36, 4, &t.svc);
         EXPECT_NE(od_render_model_repository_find_ft4_source(kPacket + 4), nullptr);
         od_render_model_repository_invalidate_overlapping(kPacket + 4 + 32, 4, &t.svc);
         EXPECT_EQ(od_render_model_repository_find_ft4_source(kPacket + 4), nullptr);
         EXPECT_EQ(t.resolve4(kPacket), OD_MODEL_RESOLVE_NO_SOURCE);
       }},
      {"a write over an FT3 packet keeps it valid, not native, until a finished link",
       [](ModelRepository& t) {
         const ModelFt3Source s = ft3(kPacket);
         od_render_model_repository_store_ft3_source(&s, nullptr, &t.svc);
         EXPECT_EQ(t.resolve3(kPacket), OD_MODEL_RESOLVE_RESOLVED);
         // Unlike an FT4 source, which is dropped, an FT3 source stays in the table and only loses
         // native. The resolver then reports STALE and not NO_SOURCE.
         od_render_model_repository_invalidate_overlapping(kPacket + 8, 4, &t.svc);
         const ModelFt3Source* kept = od_render_model_repository_find_ft3_source(kPacket + 4);
         ASSERT_NE(kept, nullptr);
         EXPECT_TRUE(kept->valid);
         EXPECT_FALSE(kept->native);
         EXPECT_EQ(t.resolve3(kPacket), OD_MODEL_RESOLVE_STALE);
         ModelFt3Source link = ft3(kPacket, false);
         // Storing the pending link is not enough: the source resolves again only after
         // finish_ft3_link has been called with success.
         link.link_pending = 1;
         od_render_model_repository_store_ft3_source(&link, nullptr, &t.svc);
         EXPECT_EQ(t.resolve3(kPacket), OD_MODEL_RESOLVE_STALE);
         const ModelSourceSpan span{kPacket, 32, 0, 0, 1};
         od_render_model_repository_finish_ft3_link(kPacket + 4, true, &span, &t.svc);
         EXPECT_EQ(t.resolve3(kPacket), OD_MODEL_RESOLVE_RESOLVED);
         // Exactly one hint, because the two stores passed no span; it comes from finishing the
         // link, which did.
         EXPECT_EQ(t.rec.ft3_hints, std::vector<uint32_t>{(kPacket & 0x1FFFFFFF) + 4});
       }},
      {"after 0xFFFFFFFF resets the next wipes both tables and the epoch is 1",
       [](ModelRepository&) {
         // Puts the epoch at its last value so that a single reset overflows it. The counter then
         // lands on 1, passing over 0.
         model_repository::model_repository_set_template_epoch(0xFFFFFFFFu);
         const ModelPacketTemplate tp = packet_template(kPacket, 0x80110000);
         ASSERT_EQ(od_render_model_repository_store_template(&tp), 1);
         ASSERT_EQ(od_render_model_repository_packet_template_present(kPacket), 1);
         od_render_model_repository_reset_templates();
         EXPECT_EQ(od_render_model_repository_template_epoch(), 1u);
         EXPECT_EQ(od_render_model_repository_packet_template_present(kPacket), 0);
         EXPECT_EQ(od_render_model_repository_descriptor_template_present(0x80110000), 0);
         // The wiped slots hold nothing of the old epoch: a new store works.
         ASSERT_EQ(od_render_model_repository_store_template(&tp), 1);
         EXPECT_EQ(od_render_model_repository_descriptor_template_present(0x80110000), 1);
       }},
      {"(0x80043C20, 0, 0x8007A728) authorises 0x2E but not 0x2C",
       [](ModelRepository& t) {
         const ModelFt4Source a = ft4(kPacket, 0x2E), b = ft4(kPacket + 0x40, 0x2C);
         od_render_model_repository_store_ft4_source(&a, nullptr, &t.svc);
         od_render_model_repository_store_ft4_source(&b, nullptr, &t.svc);
         const GuestRenderNativeStreamSourceKey writer{0x80043C20, 0, 0x8007A728};
         GpuSemanticDraw d{};
         // The writer's key is the same in all three requests. The first succeeds, the second
         // fails because its command is 0x2C, and the third fails for a command that is authorised
         // because the key is marked as not present.
         auto r = miss(kPacket, 0x2E, 9, writer, true);
         EXPECT_EQ(od_render_model_repository_resolve_ft4(&r, 2, &d, &t.svc), OD_MODEL_RESOLVE_RESOLVED);
         r = miss(kPacket + 0x40, 0x2C, 9, writer, true);
         EXPECT_EQ(od_render_model_repository_resolve_ft4(&r, 2, &d, &t.svc), OD_MODEL_RESOLVE_NOT_MINE);
         r = miss(kPacket, 0x2E, 9, writer, false);
         EXPECT_EQ(od_render_model_repository_resolve_ft4(&r, 2, &d, &t.svc), OD_MODEL_RESOLVE_NOT_MINE);
       }},
      {"a 31-byte copy is ignored",
       [](ModelRepository& t) {
         ModelFt3Source s = ft3(kPacket);
         od_render_model_repository_store_ft3_source(&s, nullptr, &t.svc);
         // Eight words are one whole FT3 packet: the tag and 7 words, 32 bytes.
         t.write_packet(kPacket, 8);
         t.guest_copy(0x80120000, kPacket, 31);
         EXPECT_EQ(od_render_model_repository_find_ft3_source(0x80120004), nullptr);
         // The same copy with the one missing byte added is followed, which shows that the length
         // alone made the difference.
         t.guest_copy(0x80120000, kPacket, 32);
         EXPECT_NE(od_render_model_repository_find_ft3_source(0x80120004), nullptr);
       }},
      {"a copy with one differing packet copies nothing",
       [](ModelRepository& t) {
         const ModelFt3Source a = ft3(kPacket);
         const ModelFt4Source b = ft4(kPacket + 32);
         od_render_model_repository_store_ft3_source(&a, nullptr, &t.svc);
         od_render_model_repository_store_ft4_source(&b, nullptr, &t.svc);
         // 18 words are the 8 of the FT3 packet and the 10 of the FT4 packet behind it, or 32 + 40
         // = 72 bytes.
         t.write_packet(kPacket, 18);
         // The copy routine writes one word of the FT4 packet differently.
         t.guest_copy(0x80120000, kPacket, 72, [] { poke(0x80120000 + 32 + 12, 0xDEAD); });
         // The FT3 packet arrived unchanged and is still not carried over: the comparison covers
         // the whole copy before anything is stored.
         EXPECT_EQ(od_render_model_repository_find_ft3_source(0x80120004), nullptr);
         EXPECT_EQ(od_render_model_repository_find_ft4_source(0x80120024), nullptr);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // GoogleTest calls SetUp once for the whole test, so each row needs its own call to start from
    // an empty repository.
    SetUp();
    c.run(*this);
  }
}

// Each resolve code reached once, FT4 and FT3.
TEST_F(ModelRepository, ResolveCodes) {
  // The packets lie 0x40 bytes apart, more than the 40 bytes an FT4 packet takes, so that each
  // request can meet only its own source.
  ModelFt4Source good = ft4(kPacket, 0x2C);
  ModelFt4Source revoked = ft4(kPacket + 0x40, 0x2C);
  revoked.proof.token_serial = 9;
  ModelFt4Source broken = ft4(kPacket + 0x80, 0x2C);
  // A primitive without triangles is still accepted by the store; the fault shows only when the
  // resolver tries to turn it into a draw.
  broken.primitive.triangle_count = 0;
  for (const ModelFt4Source* s : {&good, &revoked, &broken})
    ASSERT_EQ(od_render_model_repository_store_ft4_source(s, nullptr, &svc), 1);
  // Set after the stores, so the ticket with serial 9 was good when its source was stored and
  // fails only at resolve time.
  rec.revoked = 9;
  struct Case {
    const char* name;
    GuestRenderNativeStreamMissRequest request;
    uint32_t mode;
    uint32_t code;
  } cases[] = {
      {"not cutover", miss(kPacket, 0x2C), 1, OD_MODEL_RESOLVE_NOT_MINE},
      {"wrong word count", miss(kPacket, 0x2C, 7), 2, OD_MODEL_RESOLVE_NOT_MINE},
      {"no source", miss(kPacket + 0x100, 0x2D), 2, OD_MODEL_RESOLVE_NO_SOURCE},
      {"other command", miss(kPacket, 0x2D), 2, OD_MODEL_RESOLVE_STALE},
      {"linkage", miss(kPacket, 0x2C), 2, OD_MODEL_RESOLVE_LINKAGE},
      {"revoked ticket", miss(kPacket + 0x40, 0x2C), 2, OD_MODEL_RESOLVE_PROOF},
      {"translation", miss(kPacket + 0x80, 0x2C), 2, OD_MODEL_RESOLVE_TRANSLATION},
      {"resolved", miss(kPacket, 0x2C), 2, OD_MODEL_RESOLVE_RESOLVED},
  };
  // A DMA list packet whose tag is not the word before it.
  cases[4].request.gp0_source_kind = 3;
  // The packet's command word is at 0x00100004, so its tag would have to be at 0x00100000 for
  // binding_check to pass. The index 4 means the "linkage" row, so the rows before it must keep
  // their order.
  cases[4].request.source_base = 0x1000;
  for (Case& c : cases) {
    // This writer is authorised for 0x2C. With it in each row, the NOT_MINE of the first two rows
    // can only come from the mode and the word count.
    c.request.source_key_present = 1;
    c.request.source_key = {0x801E92B4, 0, 0x801E92A8};
    GpuSemanticDraw d{};
    EXPECT_EQ(od_render_model_repository_resolve_ft4(&c.request, c.mode, &d, &svc), c.code) << c.name;
  }

  ModelFt3Source ft3_source = ft3(kPacket + 0x200);
  ft3_source.has_identity = 1;
  ft3_source.producer_identity = 0x33;
  ft3_source.identity_index = 4;
  od_render_model_repository_store_ft3_source(&ft3_source, nullptr, &svc);
  // The stored command word is 0x24808080, yet a request for 0x27 resolves; an FT4 request with
  // another command is STALE. 0x27 is 0x24 with bit 1 (semi-transparent) and bit 0 (raw texture)
  // set, and both flags are expected in the draw.
  auto r = miss(kPacket + 0x200, 0x27, 7);
  GpuSemanticDraw d{};
  ASSERT_EQ(od_render_model_repository_resolve_ft3(&r, 2, &d, &svc), OD_MODEL_RESOLVE_RESOLVED);
  EXPECT_EQ(d.semi_transparent, 1);
  EXPECT_EQ(d.raw_texture, 1);
  EXPECT_EQ(d.interpolation_id, 0x33u);
  EXPECT_EQ(d.interpolation_scene, kScene);
  r.opcode = 0x25;  // gated, and no writer known
  EXPECT_EQ(od_render_model_repository_resolve_ft3(&r, 2, &d, &svc), OD_MODEL_RESOLVE_NOT_MINE);
  r.source_key_present = 1;
  // Same packet and command as in the refusal above; only the known writer is new.
  r.source_key = {0x8002D9F8, 0, 0x8002D998};
  EXPECT_EQ(od_render_model_repository_resolve_ft3(&r, 2, &d, &svc), OD_MODEL_RESOLVE_RESOLVED);
}

TEST_F(ModelRepository, TheFirstResolveFillsTheCacheAndNotificationsFollowTheSpan) {
  const ModelFt4Source s = ft4(kPacket);
  // The span covers the whole packet, the tag and 9 words, so 40 bytes. It is what makes the store
  // publish a hint and a watch; stores without a span publish no hint.
  const ModelSourceSpan span{kPacket, 40, 0, 0, 1};
  ASSERT_EQ(od_render_model_repository_store_ft4_source(&s, &span, &svc), 1);
  EXPECT_EQ(rec.ft4_hints, std::vector<uint32_t>{(kPacket & 0x1FFFFFFF) + 4});
  ASSERT_EQ(rec.watches.size(), 1u);
  EXPECT_EQ(rec.watches[0].second, 40u);
  // Storing does not build the draw. The cache is filled by the first successful resolve.
  EXPECT_FALSE(od_render_model_repository_find_ft4_source(kPacket + 4)->cached_draw_valid);
  EXPECT_EQ(resolve4(kPacket), OD_MODEL_RESOLVE_RESOLVED);
  EXPECT_TRUE(od_render_model_repository_find_ft4_source(kPacket + 4)->cached_draw_valid);
}

TEST_F(ModelRepository, ABatchThatRunsOutOfSlotsStoresNothing) {
  model_repository::model_repository_set_source_limit(2);
  const ModelFt4Source kept = ft4(kPacket);
  ASSERT_EQ(od_render_model_repository_store_ft4_source(&kept, nullptr, &svc), 1);
  // The first entry replaces the kept source and needs no new slot; the other two need one each.
  // With a limit of 2 and one slot in use, the third entry finds none free.
  const ModelFt4Source batch[3] = {ft4(kPacket, 0x2F), ft4(kPacket + 0x40), ft4(kPacket + 0x80)};
  EXPECT_EQ(od_render_model_repository_store_ft4_sources(batch, nullptr, 3, &svc), 0);
  // The source the batch would have replaced is still the old one.
  ASSERT_NE(od_render_model_repository_find_ft4_source(kPacket + 4), nullptr);
  // 0x2D is the kept source's command and 0x2F the one the batch would have written, so the
  // replacement was not left behind by the failed batch.
  EXPECT_EQ(od_render_model_repository_find_ft4_source(kPacket + 4)->command, 0x2D);
  EXPECT_EQ(od_render_model_repository_find_ft4_source(kPacket + 0x44), nullptr);
  // The claimed slot went back: a two-source batch fits again.
  EXPECT_EQ(od_render_model_repository_store_ft4_sources(batch, nullptr, 2, &svc), 1);
  EXPECT_EQ(od_render_model_repository_find_ft4_source(kPacket + 4)->command, 0x2F);
  EXPECT_NE(od_render_model_repository_find_ft4_source(kPacket + 0x44), nullptr);
  // An address that is no lookup key refuses the batch before any claim.
  ModelFt4Source odd = ft4(kPacket + 0x80);
  // Gives an address ending in 0x86, which is not word aligned.
  odd.source_address += 2;
  EXPECT_EQ(od_render_model_repository_store_ft4_sources(&odd, nullptr, 1, &svc), 0);
}

TEST_F(ModelRepository, RetentionKeepsOnlyResidentTicketsAndRepublishesTheirHints) {
  ModelFt4Source resident = ft4(kPacket), scene = ft4(kPacket + 0x40);
  // Kind 0 marks the resident tickets, which survive a candidate change. The other two sources
  // keep ticket()'s kind 1 and are dropped.
  resident.proof.kind = 0;
  ModelFt3Source resident3 = ft3(kPacket + 0x80), scene3 = ft3(kPacket + 0xC0);
  resident3.proof.kind = 0;
  od_render_model_repository_store_ft4_source(&resident, nullptr, &svc);
  od_render_model_repository_store_ft4_source(&scene, nullptr, &svc);
  od_render_model_repository_store_ft3_source(&resident3, nullptr, &svc);
  od_render_model_repository_store_ft3_source(&scene3, nullptr, &svc);
  const od_render_invalidation_event event{OD_INVALIDATION_CANDIDATE_CHANGE, 0, 0, 0, {}};
  const od_render_invalidation_fanout fanout{nullptr, &svc, nullptr, {}};
  od_render_model_repository_handle_invalidation(&event, &fanout);
  EXPECT_EQ(od_render_model_repository_ft4_source_count(), 1u);
  EXPECT_EQ(od_render_model_repository_ft3_source_count(), 1u);
  EXPECT_NE(od_render_model_repository_find_ft4_source(kPacket + 4), nullptr);
  EXPECT_EQ(od_render_model_repository_find_ft4_source(kPacket + 0x44), nullptr);
  EXPECT_NE(od_render_model_repository_find_ft3_source(kPacket + 0x84), nullptr);
  EXPECT_EQ(od_render_model_repository_find_ft3_source(kPacket + 0xC4), nullptr);
  // The stores passed no span and so published nothing. The single entry is the kept source's
  // hint, sent out again by the retention.
  EXPECT_EQ(rec.ft4_hints, std::vector<uint32_t>{(kPacket & 0x1FFFFFFF) + 4});
  EXPECT_EQ(rec.ft3_hints, std::vector<uint32_t>{(kPacket & 0x1FFFFFFF) + 0x84});
  EXPECT_EQ(resolve4(kPacket), OD_MODEL_RESOLVE_RESOLVED);
}

TEST_F(ModelRepository, TemplatesAreFoundByPacketAndDescriptorAndDieWithEitherWrite) {
  const ModelPacketTemplate a = packet_template(kPacket, 0x80110000);
  const ModelPacketTemplate b = packet_template(kPacket + 0x40, 0x80110000);
  ASSERT_EQ(od_render_model_repository_store_template(&a), 1);
  ASSERT_EQ(od_render_model_repository_store_template(&b), 1);
  // Both templates hang under one descriptor, and the one stored last is the one found.
  const ModelPacketTemplate* d = od_render_model_repository_find_descriptor_template(0x80110000, 2, &svc);
  ASSERT_NE(d, nullptr);
  // Templates keep the address folded to a word offset in main RAM: 0x80100040 is stored as
  // 0x00100040.
  EXPECT_EQ(d->packet_address, (kPacket + 0x40) & 0x1FFFFC);
  // Serial 5 is the ticket of both templates. In mode 2 the lookup checks it and finds nothing,
  // while in mode 1 the same template is still returned.
  rec.revoked = 5;
  EXPECT_EQ(od_render_model_repository_find_packet_template(kPacket, 2, &svc), nullptr);
  EXPECT_NE(od_render_model_repository_find_packet_template(kPacket, 1, &svc), nullptr);
  rec.revoked = 0;

  // A write on the first packet takes its template only.
  od_render_model_repository_invalidate_overlapping(kPacket + 8, 4, &svc);
  EXPECT_EQ(od_render_model_repository_packet_template_present(kPacket), 0);
  EXPECT_EQ(od_render_model_repository_packet_template_present(kPacket + 0x40), 1);
  // The descriptor stays present because the second packet's template is still chained under it.
  EXPECT_EQ(od_render_model_repository_descriptor_template_present(0x80110000), 1);
  // A write on the descriptor takes every packet template chained under it.
  ASSERT_EQ(od_render_model_repository_store_template(&a), 1);
  od_render_model_repository_invalidate_overlapping(0x80110004, 2, &svc);
  EXPECT_EQ(od_render_model_repository_packet_template_present(kPacket), 0);
  EXPECT_EQ(od_render_model_repository_packet_template_present(kPacket + 0x40), 0);
  EXPECT_EQ(od_render_model_repository_descriptor_template_present(0x80110000), 0);
  // A reset forgets all at once.
  ASSERT_EQ(od_render_model_repository_store_template(&a), 1);
  od_render_model_repository_reset_templates();
  EXPECT_EQ(od_render_model_repository_packet_template_present(kPacket), 0);
}

TEST_F(ModelRepository, ACopyMovesSourcesToTheDestinationAndRebuildsTemplateTriangles) {
  // Stored as not native, so the copy has to rebuild the triangle from the packet's words before
  // it can resolve.
  ModelFt3Source learnt = ft3(kPacket, false);
  learnt.descriptor_address = 0x80110000;
  od_render_model_repository_store_ft3_source(&learnt, nullptr, &svc);
  const ModelFt4Source quad = ft4(kPacket + 32);
  od_render_model_repository_store_ft4_source(&quad, nullptr, &svc);
  // A textured triangle packet: tag with 7 words, command 0x26.
  const uint32_t words[8] = {0x07000000, 0x26404040, 0x00200010, 0x7FC00000,
                             0x00200030, 0x000A0F00, 0x00400010, 0x00000F0F};
  for (int i = 0; i < 8; ++i) poke(kPacket + 4 * i, words[i]);
  // These words form no FT4 command. The FT4 source is carried over all the same, since its packet
  // only has to arrive unchanged and is not decoded again.
  for (int i = 0; i < 10; ++i) poke(kPacket + 32 + 4 * i, 0x500 + i);
  guest_copy(0x80130000, kPacket, 72);
  const ModelFt3Source* copy3 = od_render_model_repository_find_ft3_source(0x80130004);
  ASSERT_NE(copy3, nullptr);
  EXPECT_TRUE(copy3->native);
  // Texture page and CLUT are the upper halves of the first two texture words: 0x000A0F00 gives
  // 0x000A and 0x7FC00000 gives 0x7FC0. The second vertex word 0x00200030 has x = 0x30 in its
  // lower half, kept with 16 fraction bits.
  EXPECT_EQ(copy3->texture_page, 0x000A);
  EXPECT_EQ(copy3->clut, 0x7FC0);
  EXPECT_EQ(copy3->primitive.triangles[0].vertices[1].x, 0x30 << 16);
  // Comes from command 0x26, which has the semi-transparency bit 0x02 set.
  EXPECT_EQ(copy3->primitive.material.semi_transparent, 1);
  EXPECT_NE(od_render_model_repository_find_ft4_source(0x80130024), nullptr);
  // The stores published no hints, so the one of each kind comes from the copy.
  EXPECT_EQ(rec.ft3_hints.size(), 1u);
  EXPECT_EQ(rec.ft4_hints.size(), 1u);
  EXPECT_EQ(resolve3(0x80130000, 0x26), OD_MODEL_RESOLVE_RESOLVED);
}

TEST_F(ModelRepository, AnchorsAreRecordedAndSweptThroughTheRecorder) {
  // Two sources of producer 0x51 and one of producer 0x99, which is never resolved here and so
  // must not appear among the anchors.
  const ModelFt4Source a = ft4(kPacket, 0x2D, 0x51, 1), b = ft4(kPacket + 0x40, 0x2D, 0x51, 2),
                       other = ft4(kPacket + 0x80, 0x2D, 0x99, 1);
  for (const ModelFt4Source* s : {&a, &b, &other}) od_render_model_repository_store_ft4_source(s, nullptr, &svc);
  const auto r = miss(kPacket, 0x2D);
  GpuSemanticDraw resolved{};
  ASSERT_EQ(od_render_model_repository_resolve_ft4(&r, 2, &resolved, &svc), OD_MODEL_RESOLVE_RESOLVED);
  ASSERT_EQ(od_render_model_repository_record_resolved_producer_anchors(kPacket, &resolved, &svc), 1);
  EXPECT_EQ(od_render_model_repository_anchor_count(), 1u);
  ASSERT_EQ(rec.anchors.size(), 1u);  // the producer's other source only
  EXPECT_EQ(rec.anchors[0].interpolation_index, 2u);
  EXPECT_EQ(rec.anchors[0].interpolation_scene, kScene);

  rec.anchors.clear();
  EXPECT_EQ(od_render_model_repository_record_active_producer_anchors(&svc), 1);
  // The sweep has no resolved draw to leave out, so it records both sources of producer 0x51.
  // Producer 0x99 has no anchor and is passed over.
  EXPECT_EQ(rec.anchors.size(), 2u);  // no exclusion in the sweep of the scene
  rec.refuse_anchor = true;
  EXPECT_EQ(od_render_model_repository_record_active_producer_anchors(&svc), 0);
  rec.scene = 0;
  EXPECT_EQ(od_render_model_repository_record_active_producer_anchors(&svc), 0);  // anchors but no scene
  // The anchors go together with the FT4 sources. With no anchors left the sweep succeeds, even
  // though the scene is still 0 and the recorder still refuses.
  od_render_model_repository_clear_ft4_sources();
  EXPECT_EQ(od_render_model_repository_anchor_count(), 0u);
  EXPECT_EQ(od_render_model_repository_record_active_producer_anchors(&svc), 1);
}

TEST_F(ModelRepository, InvalidationEventsByKind) {
  struct Case {
    const char* name;
    od_render_invalidation_event event;
    // Which of the three sources outlive the event. Only the resident one has a ticket of kind 0,
    // so it tells a retention, which keeps it, from a full clear, which does not.
    bool ft4_left, ft3_left, resident_left;
  } cases[] = {
      {"cold reset", {OD_INVALIDATION_COLD_RESET, 0, 0, 0, {}}, false, false, false},
      {"scene boundary", {OD_INVALIDATION_SCENE_BOUNDARY, 0, 0, 0, {}}, false, false, false},
      {"write without the overlap flag", write_event(kPacket + 8, 4, false), true, true, true},
      {"write with the overlap flag", write_event(kPacket + 8, 4, true), false, true, true},
      {"write on model code", write_event(0x8002C700, 4, true, 0x80), false, false, false},
      {"loader mismatch", {OD_INVALIDATION_LOADER_MISMATCH, 0, 0, 0, {}}, false, false, true},
      {"candidate change", {OD_INVALIDATION_CANDIDATE_CHANGE, 0, 0, 0, {}}, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const ModelFt4Source s4 = ft4(kPacket);
    // Far enough from the first packet that the write at kPacket + 8 touches the FT4 source alone.
    // The write on model code touches none of the three packets and still removes them all.
    const ModelFt3Source s3 = ft3(kPacket + 0x100);
    ModelFt4Source resident = ft4(kPacket + 0x200);
    resident.proof.kind = 0;
    od_render_model_repository_store_ft4_source(&s4, nullptr, &svc);
    od_render_model_repository_store_ft3_source(&s3, nullptr, &svc);
    od_render_model_repository_store_ft4_source(&resident, nullptr, &svc);
    const od_render_invalidation_fanout fanout{nullptr, &svc, nullptr, {}};
    const int resets = rec.descriptor_resets;
    od_render_model_repository_handle_invalidation(&c.event, &fanout);
    EXPECT_EQ(od_render_model_repository_find_ft4_source(kPacket + 4) != nullptr, c.ft4_left);
    EXPECT_EQ(od_render_model_repository_find_ft3_source(kPacket + 0x104) != nullptr, c.ft3_left);
    EXPECT_EQ(od_render_model_repository_find_ft4_source(kPacket + 0x204) != nullptr, c.resident_left);
    // Losing the resident source means a full clear, and only that resets the descriptors, once.
    // Loader mismatch and candidate change drop sources but leave the descriptors alone.
    const bool cleared = !c.resident_left;
    EXPECT_EQ(rec.descriptor_resets - resets, cleared ? 1 : 0);
  }
}

TEST_F(ModelRepository, ADescriptorWriteTakesTheFt3SourcesBuiltFromIt) {
  ModelFt3Source s = ft3(kPacket);
  s.descriptor_address = 0x80110000;
  // Besides the 32 packet bytes, the span names 10 descriptor bytes at 0x80110000, which adds one
  // descriptor watch.
  const ModelSourceSpan span{kPacket, 32, 0x80110000, 10, 0};
  od_render_model_repository_store_ft3_source(&s, &span, &svc);
  ASSERT_EQ(rec.descriptor_watches.size(), 1u);
  od_render_model_repository_invalidate_overlapping(0x80110008, 2, &svc);
  // The write covers the last two of the ten descriptor bytes and no part of the packet. The
  // source goes only when the descriptor overlap service also answers true.
  EXPECT_NE(od_render_model_repository_find_ft3_source(kPacket + 4), nullptr);  // no overlap answered
  rec.descriptor_overlap = true;
  od_render_model_repository_invalidate_overlapping(0x80110008, 2, &svc);
  EXPECT_EQ(od_render_model_repository_find_ft3_source(kPacket + 4), nullptr);
}

}  // namespace

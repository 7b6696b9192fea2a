// The savestate loader's refusals: one table of image edits, each refused
// with its message and with every digest of the (disturbed) machine as it
// was, so a section applied before the refusal would show; the native
// checkpoint's staging; loads from inside the save service; a crafted image
// that announces far more than it holds; and the file reader.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "config/temp_dir.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/disc/game_identity.h"
#include "state/savestate/boot_state.h"
#include "state_fixture.h"

using namespace state_test;

namespace {

// The answer to faults in the section list itself; a section whose own contents are refused is
// mostly named by its number instead.
constexpr const char* kDamaged = "State data is incomplete or damaged";
// Given for the RAM section (2) and for its provenance (18).
constexpr const char* kMemory = "State memory data is incomplete or damaged";

// Eight upper-case digits, zero padded, the form in which the loader's messages print the BIOS,
// entry and code generation values.
std::string hex(uint32_t v) {
  char b[16];
  snprintf(b, sizeof b, "%08X", v);
  return b;
}

// A zlib stream of n zero bytes, made without holding them.
std::vector<uint8_t> zero_stream(uint64_t n) {
  // Zeroing the structure also leaves the allocator pointers null, which tells zlib to use its
  // own.
  z_stream z{};
  deflateInit(&z, 1);
  std::vector<uint8_t> in(1 << 20, 0), out;
  std::vector<uint8_t> chunk(1 << 16);
  // One buffer of zeros is fed again and again: 128 MiB takes 128 rounds of 1 MiB. The last round
  // passes Z_FINISH, and n = 0 still runs one round, which gives a valid empty stream.
  for (uint64_t left = n; ; ) {
    const uint32_t now = uint32_t(left < in.size() ? left : in.size());
    left -= now;
    z.next_in = in.data();
    z.avail_in = now;
    const int flush = left ? Z_NO_FLUSH : Z_FINISH;
    // A completely filled chunk may mean that deflate has more output waiting, so it is called
    // again until it leaves room in the chunk. Moving on earlier would lose bytes at the end of
    // the stream.
    do {
      z.next_out = chunk.data();
      z.avail_out = uint32_t(chunk.size());
      deflate(&z, flush);
      out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
    } while (z.avail_out == 0);
    if (!left) break;
  }
  deflateEnd(&z);
  return out;
}

// The high-water mark of the process, in KiB on Linux. It never falls, so only the growth between
// two readings says anything.
long peak_rss_kib() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

class BootStateLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_init(ctx);
    // Both images must be saved before the machine is disturbed. An image of the disturbed state
    // would restore the very digests it is compared with, and a partly applied load would go
    // unseen.
    raw = save_raw(ctx);
    packed = save(ctx);
    ASSERT_FALSE(raw.empty());
    ASSERT_FALSE(packed.empty());
    disturb(ctx);
    before = digests(ctx);
  }
  // Loads the image and expects the refusal message with nothing changed.
  void expect_refused(const std::vector<uint8_t>& image, const std::string& message) {
    EXPECT_EQ(load(image, ctx), 0);
    EXPECT_EQ(boot_state_last_load_error(), message);
    EXPECT_EQ(differing(digests(ctx), before), "");
  }
  PsxCpuContext ctx;
  // The same state twice: raw keeps its sections uncompressed, so a test can edit fields at fixed
  // offsets, while packed holds compressed ones for the tests of the inflating path.
  std::vector<uint8_t> raw, packed;
  Digests before;
};

TEST_F(BootStateLoad, RefusesHeadersOfAnotherBuildBiosGameOrLayout) {
  const PsxGameIdentity* id = psx_game_identity_runtime();
  ASSERT_NE(id, nullptr);
  const uint32_t codegen = boot_state_codegen_hash();
  // The edits write header fields at their byte offsets: magic 0, version 4, BIOS 8, entry 12,
  // code generation hash 16, ABI 20, code generation version 24, RAM size 32, RAM profile 36, game
  // hash 40 to 71, manifest hash 72 to 103, and the layout cookie at 104. The message lists the
  // fields that do not match, separated by commas.
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> edit;
    std::string message;
  } cases[] = {
      {"BIOS and entry",
       [](std::vector<uint8_t>& h) {
         put32(h, 8, 0x12345678);
         put32(h, 12, 0x80020000);
       },
       "bios=12345678(want " + hex(bios_id()) + "),entry=80020000(want " + hex(kEntry) + ")"},
      {"layout cookie", [](std::vector<uint8_t>& h) { put32(h, 104, 1); }, "enhancement_memory_layout"},
      {"magic and cookie",
       [](std::vector<uint8_t>& h) {
         put32(h, 0, 0);
         put32(h, 104, 1);
         // Version 9 is refused by itself in a later case, yet it is absent from this message:
         // once the magic is wrong, the version is not reported.
         put32(h, 4, 9);
       },
       "magic=00000000(want 50535842),enhancement_memory_layout"},
      {"version", [](std::vector<uint8_t>& h) { put32(h, 4, 9); }, "version=9(want 10..11)"},
      {"codegen hash", [codegen](std::vector<uint8_t>& h) { put32(h, 16, codegen ^ 1); },
       "codegen_hash=" + hex(codegen ^ 1) + "(want " + hex(codegen) + ")"},
      {"ABI", [](std::vector<uint8_t>& h) { put32(h, 20, 25); }, "abi_tag=25(want 26)"},
      {"codegen version", [](std::vector<uint8_t>& h) { put32(h, 24, 18); }, "codegen_ver=18(want 19)"},
      {"RAM size", [](std::vector<uint8_t>& h) { put32(h, 32, 8 << 20); }, "ram_size=8388608(want 2097152)"},
      {"RAM profile", [](std::vector<uint8_t>& h) { put32(h, 36, 1); }, "ram_profile=1(want 0)"},
      {"game", [](std::vector<uint8_t>& h) { h[40] ^= 1; }, "game_sha256"},
      {"manifest", [](std::vector<uint8_t>& h) { h[72 + 31] ^= 1; }, "manifest_sha256"},
      {"game and ABI",
       [](std::vector<uint8_t>& h) {
         // The hash is edited first but reported last, since the order of the message is fixed by
         // the loader and not by the edits.
         h[41] ^= 1;
         put32(h, 20, 27);
       },
       "abi_tag=27(want 26),game_sha256"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> image = raw;
    c.edit(image);
    expect_refused(image, c.message);
    char reason[256];
    // The check without a load must give the same text as the load, so a caller can show the
    // reason before it touches the machine.
    EXPECT_EQ(boot_state_check_buffer(image.data(), image.size(), bios_id(), kEntry, reason, sizeof reason), 0);
    EXPECT_EQ(reason, c.message);
  }
  char reason[8];
  std::vector<uint8_t> image = raw;
  put32(image, 20, 25);
  EXPECT_EQ(boot_state_check_buffer(image.data(), image.size(), bios_id(), kEntry, reason, sizeof reason), 0);
  EXPECT_STREQ(reason, "abi_tag");  // cut at the buffer's end
  // One hundred bytes end before the layout cookie at offset 104, so the header is incomplete and
  // gets a reason of its own instead of a list of fields.
  expect_refused(std::vector<uint8_t>(raw.begin(), raw.begin() + 100), "missing_or_truncated");
}

TEST_F(BootStateLoad, RefusesDamagedSectionListsBeforeTouchingAnything) {
  using Edit = std::function<void(Image&)>;
  // A compressed payload is four bytes of raw length followed by the zlib stream. The cases that
  // use this set the length to 0, to one above the limit or to one more than the stream yields, or
  // cut the payload to 3 bytes so that not even the length is whole.
  auto compressed = [](Image& i) { return i.get(9); };  // the SPU's, compressed in the packed image
  struct Case {
    const char* name;
    // Chooses the image the edit starts from. The edits of a compressed payload need the packed
    // one; the others change plain bytes in the raw one.
    bool from_packed;
    Edit edit;
    // The image check is the last section, so the case that erases end() - 2 removes the section
    // before it and leaves the check in place.
    std::string message;
  } cases[] = {
      {"an unknown id", false, [](Image& i) { i.get(16)->id = 40; }, kDamaged},
      {"id 0", false, [](Image& i) { i.get(16)->id = 0; }, kDamaged},
      {"a disallowed id", false, [](Image& i) { i.get(16)->id = 25; }, kDamaged},
      {"a duplicate id", false, [](Image& i) { i.get(4)->id = 3; }, kDamaged},
      {"a missing section", false, [](Image& i) { i.sections.erase(i.sections.end() - 2); }, kDamaged},
      {"no image check in version 11", false, [](Image& i) { i.sections.pop_back(); }, kDamaged},
      {"an image check that is not last", false,
       [](Image& i) { std::swap(i.sections.back(), i.sections[i.sections.size() - 2]); }, kDamaged},
      {"an image check in version 10", false, [](Image& i) { put32(i.header, 4, 10); }, kDamaged},
      {"no CD input in version 11", false,
       [](Image& i) { std::erase_if(i.sections, [](const Image::Section& s) { return s.id == 23; }); }, kDamaged},
      {"a CD input announcing frames it does not hold", false, [](Image& i) { put32(i.get(23)->payload, 0, 5); },
       "Invalid device data in state section 23"},
      {"a load-delay cursor past the scoreboard", false, [](Image& i) { i.get(24)->payload[41] = 33; },
       "Invalid device data in state section 24"},
      {"no CPU pipeline in version 11", false,
       [](Image& i) { std::erase_if(i.sections, [](const Image::Section& s) { return s.id == 24; }); }, kDamaged},
      {"flags 2", false, [](Image& i) { i.get(9)->flags = 2; }, kDamaged},
      {"mod memory that does not exist now", false,
       [](Image& i) { i.sections.push_back({21, 0, std::vector<uint8_t>(16)}); }, kDamaged},
      {"a compressed raw length of 0", true, [&](Image& i) { put32(compressed(i)->payload, 0, 0); }, kDamaged},
      {"a compressed raw length above 128 MiB", true,
       [&](Image& i) { put32(compressed(i)->payload, 0, BOOT_STATE_MAX_BYTES + 1); }, kDamaged},
      {"a stream that inflates one byte short", true,
       [&](Image& i) { put32(compressed(i)->payload, 0, get32(compressed(i)->payload, 0) + 1); }, kDamaged},
      {"a compressed payload of 3 bytes", true, [&](Image& i) { compressed(i)->payload.resize(3); }, kDamaged},
      {"a scratchpad of 1,020 bytes", false, [](Image& i) { i.get(3)->payload.resize(1020); },
       "Invalid device data in state section 3"},
      {"interrupts of 10 bytes", false, [](Image& i) { i.get(4)->payload.resize(10); },
       "Invalid device data in state section 4"},
      {"VRAM one row short", false, [](Image& i) { i.get(8)->payload.resize(1048576 - 2048); },
       "Invalid device data in state section 8"},
      {"a dirty bitmap with an extra word", false,
       [](Image& i) { i.get(14)->payload.resize(i.get(14)->payload.size() + 4); },
       "Invalid device data in state section 14"},
      {"RAM of 1 MiB", false, [](Image& i) { i.get(2)->payload.resize(1 << 20); }, kMemory},
      {"provenance that does not decode", false, [](Image& i) { i.get(18)->payload[0] ^= 1; }, kMemory},
      {"GTE precision that does not prepare", false, [](Image& i) { i.get(19)->payload[0] ^= 1; },
       "State vertex precision data is invalid or unavailable"},
      {"a GPU state its owner refuses", false, [](Image& i) { put32(i.get(7)->payload, 140, 5); },
       "Invalid device data in state section 7"},
      {"a DMA state its owner refuses", false, [](Image& i) { i.get(12)->payload.resize(100); },
       "Invalid device data in state section 12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image(c.from_packed ? packed : raw);
    // Without compression the first four payload bytes would be SPU data and not a length, and the
    // packed cases would test something else.
    ASSERT_TRUE(!c.from_packed || compressed(image)->flags == 1);
    c.edit(image);
    // Writing the edited image out seals it again, so a case is refused for its own edit and not
    // for a check that no longer matches.
    expect_refused(image.bytes(), c.message);
  }
}

TEST_F(BootStateLoad, RefusesSectionCountsTruncationAndTrailingBytes) {
  std::vector<uint8_t> image = raw;
  // The section count is at offset 28. A count of 33 has a message of its own, while 0 gets the
  // general one.
  put32(image, 28, 33);
  expect_refused(image, "Invalid state section count");
  put32(image, 28, 0);
  expect_refused(image, kDamaged);
  image = raw;
  put32(image, 28, 18);  // the last section becomes trailing bytes
  expect_refused(image, kDamaged);
  // The last section now announces ten bytes more than the image holds.
  expect_refused(std::vector<uint8_t>(raw.begin(), raw.end() - 10), kDamaged);
  image = raw;
  image.push_back(0);
  expect_refused(image, kDamaged);
}

// The CD audio the SPU was given and had not mixed comes back with the
// state: the mix after the load is the mix after the save.
TEST_F(BootStateLoad, CdAudioWaitingInTheSpuComesBackWithTheState) {
  psx_write_half(0x1F801DAA, 0x8001);  // SPU on, CD audio in
  // Main volume left and right, then the CD input volume left and right, all high enough for the
  // tone to be heard in the mix.
  psx_write_half(0x1F801D80, 0x3FFF);
  psx_write_half(0x1F801D82, 0x3FFF);
  psx_write_half(0x1F801DB0, 0x7FFF);
  psx_write_half(0x1F801DB2, 0x7FFF);
  std::vector<int16_t> tone(2 * 3000);
  // A ramp from -10000 up to 9999 that starts over, so a queue restored at the wrong position
  // gives a different mix. The subtraction is unsigned and wraps for small values; the cast to 16
  // bits brings it back, and i = 0 gives -10000.
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t((i * 37) % 20000 - 10000);
  spu_cd_audio_push(tone.data(), 3000);
  auto mix = [] {
    std::vector<int16_t> out(2 * 1000);
    spu_render(out.data(), 1000);
    return out;
  };
  // The order matters: mixing uses up queued audio, so the state is taken first and the mix after
  // it serves as the reference for the mix after the load.
  const std::vector<uint8_t> image = save(ctx);
  const std::vector<int16_t> after_save = mix();
  // Drops the rest of the tone, so the second mix can match only if the load brings the queue
  // back.
  spu_cd_audio_reset();
  ASSERT_EQ(load(image, ctx), 1) << boot_state_last_load_error();
  EXPECT_EQ(mix(), after_save);
  // Two silent mixes would be equal as well; at least one sample must differ from 0 for the
  // comparison to mean something.
  EXPECT_NE(std::count(after_save.begin(), after_save.end(), int16_t(0)), ptrdiff_t(after_save.size()));
}

// A multiply, a GTE command or a load still under way when the state was
// taken is still under way after the load, as many cycles ahead of the
// loaded count; a version 10 image, which does not say, loads with nothing
// under way.
TEST_F(BootStateLoad, ThePipelineComesBackWithTheStateAndIsIdleForTheVersionBefore) {
  // Starts again from a fresh machine, since the fixture has left a disturbed one.
  machine_init(ctx);
  psx_cycle_count = 100000;
  // The multiply is 20 cycles ahead of the count and the GTE command 9, so the two cannot be
  // mistaken for each other.
  ctx.muldiv_ready_cycle = 100020;
  ctx.gte_ready_cycle = 100009;
  ctx.ld_count[5] = 3;
  ctx.ld_cursor = 5;
  ctx.ld_last = 4;
  ctx.ld_pending = 7;
  ctx.ld_delay = 5;
  const PsxCpuContext saved = ctx;
  const std::vector<uint8_t> image = save_raw(ctx);
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    bool idle;
  } cases[] = {{"version 11", image, false}, {"version 10", Image(image).downgraded(), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Overwrites the pipeline and the clock between cases, so a field that the load leaves alone
    // no longer holds what was saved.
    ctx.muldiv_ready_cycle = ctx.gte_ready_cycle = 0;
    memset(ctx.ld_count, 1, sizeof ctx.ld_count);
    ctx.ld_cursor = ctx.ld_last = ctx.ld_pending = 9;
    ctx.ld_delay = 2;
    psx_cycle_count = 5;
    ASSERT_EQ(load(c.image, ctx), 1) << boot_state_last_load_error();
    const uint64_t now = psx_cycle_count;
    ASSERT_EQ(now, 100000u);
    // Ready cycles are absolute counts. Idle means equal to the loaded count, 100000; otherwise
    // the saved 100020 must return, still 20 cycles ahead.
    EXPECT_EQ(ctx.muldiv_ready_cycle, c.idle ? now : saved.muldiv_ready_cycle);
    EXPECT_EQ(ctx.gte_ready_cycle, c.idle ? now : saved.gte_ready_cycle);
    for (int r = 0; r < 33; ++r) EXPECT_EQ(ctx.ld_count[r], c.idle ? 0 : saved.ld_count[r]) << r;
    EXPECT_EQ(ctx.ld_cursor, c.idle ? 0 : saved.ld_cursor);
    EXPECT_EQ(ctx.ld_last, c.idle ? PSX_LD_NONE : saved.ld_last);
    EXPECT_EQ(ctx.ld_pending, c.idle ? PSX_LD_NONE : saved.ld_pending);
    EXPECT_EQ(ctx.ld_delay, c.idle ? 0u : saved.ld_delay);
  }
}

TEST_F(BootStateLoad, ShortInterruptSectionLoadsWithNoCyclesSinceVblank) {
  Image image(raw);
  // Eight bytes leave out the cycles since VBlank, and that shorter form is accepted with the
  // value taken as 0. A length in between, such as the 10 bytes in the table of refusals, is not.
  image.get(4)->payload.resize(8);
  ASSERT_EQ(load(image.bytes(), ctx), 1) << boot_state_last_load_error();
  EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);
  // A load that succeeds leaves the error text empty.
  EXPECT_STREQ(boot_state_last_load_error(), "");

  Image without(raw);  // a disabled checkpoint needs no section 17
  std::erase_if(without.sections, [](const Image::Section& s) { return s.id == 17; });
  ASSERT_EQ(without.get(17), nullptr);
  EXPECT_EQ(load(without.bytes(), ctx), 1) << boot_state_last_load_error();
}

TEST_F(BootStateLoad, RefusesLoadsWithoutAContextOrFromInsideTheSaveService) {
  EXPECT_EQ(boot_state_load_buffer(raw.data(), raw.size(), bios_id(), kEntry, nullptr), 0);
  EXPECT_STREQ(boot_state_last_load_error(), "No running game to restore");
  // The hook is passed as a plain function, so its lambda cannot capture; the static variables
  // carry the image, the machine and the result to it.
  static int inner;
  static const std::vector<uint8_t>* image;
  static PsxCpuContext* machine;
  // -1 means the hook has not run. It also limits the hook to one load attempt, however often the
  // save calls it.
  inner = -1;
  image = &raw;
  machine = &ctx;
  boot_state_set_save_service_hook([] {
    if (inner < 0) inner = load(*image, *machine);
    return 1;
  });
  // The refused inner load must not spoil the save that surrounds it.
  EXPECT_FALSE(save(ctx).empty());
  // The hook reads the fixture's image and context through pointers, so it must be gone before
  // they are.
  boot_state_set_save_service_hook(nullptr);
  EXPECT_EQ(inner, 0);
  EXPECT_STREQ(boot_state_last_load_error(), "A state is still being saved");
}

namespace {

// Counts the calls of the hooks below, and makes the stage hook refuse when fail is set.
struct Staging {
  int staged, committed, discarded;
  bool fail;
};
// The hooks are plain functions, so their record has to be global.
Staging s_staging;
uint32_t stage_size() { return 8; }
// The comma expression fills the buffer and then returns 1 for success.
int stage_write(uint8_t* b, uint32_t n) { return memset(b, 0x5C, n), 1; }
int stage(const uint8_t*, uint32_t size, void** token) {
  ++s_staging.staged;
  *token = s_staging.fail ? nullptr : &s_staging;
  // Accepts only the eight bytes that stage_size announced, so a payload cut or extended on its
  // way through the image is refused.
  return size == 8 && !s_staging.fail;
}
void stage_commit(void*) { ++s_staging.committed; }
void stage_discard(void*) { ++s_staging.discarded; }

}  // namespace

TEST_F(BootStateLoad, NativeCheckpointIsStagedAndCommittedOrDiscarded) {
  const BootStateNativeCheckpointHooks hooks{stage_size, stage_write, stage, stage_commit, stage_discard, nullptr, 0};
  boot_state_set_native_checkpoint_hooks(&hooks);
  const std::vector<uint8_t> with_payload = save_raw(ctx);
  ASSERT_EQ(load(with_payload, ctx), 1);  // a load leaves the GTE words canonical
  // Taken again because the load has replaced the disturbed machine; expect_refused would
  // otherwise compare with a state that is gone.
  before = digests(ctx);
  struct Case {
    const char* name;
    BootStateNativeCheckpointHooks hooks;
    // Each flag spoils one thing: the stage hook's answer, the checkpoint payload in section 17,
    // or the GTE precision in section 19.
    bool fail, empty_payload, bad_gte;
    std::string message;
    // The counts expected after the load. Without a commit hook they stay at 0, so the loader
    // refuses before it stages anything; a stage that fails is counted once and has nothing to
    // discard.
    Staging expected;
  } cases[] = {
      {"staged and committed", hooks, false, false, false, "", {1, 1, 0, false}},
      {"an empty payload", hooks, false, true, false, "Native renderer data is missing. Save a new state",
       {0, 0, 0, false}},
      {"a stage that fails", hooks, true, false, false, "Could not restore the state's renderer resources",
       {1, 0, 0, false}},
      {"no commit hook", {stage_size, stage_write, stage, nullptr, stage_discard, nullptr, 0}, false, false, false,
       "Could not restore the state's renderer resources", {0, 0, 0, false}},
      {"no hooks and a payload", {stage_size, stage_write, nullptr, nullptr, nullptr, nullptr, 0}, false, false, false,
       "Could not restore the state's renderer resources", {0, 0, 0, false}},
      {"discarded when a later stage fails", hooks, false, false, true,
       "State vertex precision data is invalid or unavailable", {1, 0, 1, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case from zero counts, with only the failure switch taken from the case.
    s_staging = Staging{0, 0, 0, c.fail};
    boot_state_set_native_checkpoint_hooks(&c.hooks);
    Image image(with_payload);
    if (c.empty_payload) image.get(17)->payload.clear();
    // The precision section is found bad after the checkpoint was staged, so the staged token must
    // be discarded and never committed: 1, 0, 1.
    if (c.bad_gte) image.get(19)->payload[0] ^= 1;
    if (c.message.empty()) {
      EXPECT_EQ(load(image.bytes(), ctx), 1) << boot_state_last_load_error();
    } else {
      expect_refused(image.bytes(), c.message);
    }
    EXPECT_EQ(s_staging.staged, c.expected.staged);
    EXPECT_EQ(s_staging.committed, c.expected.committed);
    EXPECT_EQ(s_staging.discarded, c.expected.discarded);
  }
}

TEST_F(BootStateLoad, ImagesAnnouncingFarMoreThanTheyHoldAreRefusedWithoutAllocatingIt) {
  // The whole 128 MiB of zeros as one stream, which compresses to a small fraction of that and is
  // shared by the sections below.
  const std::vector<uint8_t> stream = zero_stream(BOOT_STATE_MAX_BYTES);
  // Builds a compressed section whose announced length is the true one, so the section is
  // consistent in itself and the refusal has to come from elsewhere.
  auto announcing = [&stream](uint32_t id) {
    Image::Section s{id, 1, std::vector<uint8_t>(4)};
    put32(s.payload, 0, BOOT_STATE_MAX_BYTES);
    s.payload.insert(s.payload.end(), stream.begin(), stream.end());
    return s;
  };
  // Twenty-one sections of 128 MiB each.
  Image all(raw);
  all.sections.clear();
  // Identifiers 1 to 20 and then 19 once more, together 2688 MiB announced.
  for (uint32_t id = 1; id <= 21; ++id) all.sections.push_back(announcing(id <= 20 ? id : 19));
  // A real image whose sections of no fixed size each announce 128 MiB:
  // only the sum of the raw lengths gives it away.
  Image owners(raw);
  // Six sections are replaced, which makes 768 MiB announced inside an otherwise genuine image.
  for (Image::Section& s : owners.sections)
    if (s.id == 7 || s.id == 9 || s.id == 11 || s.id == 12 || s.id == 13 || s.id == 15) s = announcing(s.id);
  for (const Image* image : {&all, &owners}) {
    const std::vector<uint8_t> bytes = image->bytes();
    // Read after the image bytes have been built, so their memory is already in the peak and only
    // what the refusal itself needs is counted.
    const long peak = peak_rss_kib();
    expect_refused(bytes, kDamaged);
    // The allowance of 64 MiB is half of what a single section announces.
    EXPECT_LT(peak_rss_kib() - peak, 64 * 1024) << "KiB of peak memory grew while refusing";
  }
}

TEST_F(BootStateLoad, FileLoaderRefusesWhatItCannotRead) {
  TempDir dir;
  EXPECT_EQ(boot_state_load((dir / "absent.pst").c_str(), bios_id(), kEntry, &ctx), 0);
  EXPECT_STREQ(boot_state_last_load_error(), "State file is missing or unreadable");
  EXPECT_EQ(boot_state_load(nullptr, bios_id(), kEntry, &ctx), 0);
  EXPECT_STREQ(boot_state_last_load_error(), "State file is missing or unreadable");
  // The four bytes are the right magic in file order, but the file ends before the rest of the
  // header, so its length is what gets refused.
  const auto short_file = dir.write("short.pst", "BXSP");
  EXPECT_EQ(boot_state_load(short_file.c_str(), bios_id(), kEntry, &ctx), 0);
  EXPECT_STREQ(boot_state_last_load_error(), "State file is truncated or too large");
  const auto big = dir / "big.pst";
  std::ofstream(big).close();
  // One byte above the limit; the 1ull makes the sum 64 bits wide.
  std::filesystem::resize_file(big, BOOT_STATE_MAX_BYTES + 1ull);  // sparse
  EXPECT_EQ(boot_state_load(big.c_str(), bios_id(), kEntry, &ctx), 0);
  EXPECT_STREQ(boot_state_last_load_error(), "State file is truncated or too large");
  // Checked once for the four loads above, none of which may have changed the machine.
  EXPECT_EQ(differing(digests(ctx), before), "");
}

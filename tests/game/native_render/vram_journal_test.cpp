// The VRAM journal: transfer slots and their refusals, completion into the
// shadow and bitmaps with the wrap at column 1024 and row 512, published
// digests, the ring, the rectangle queries, and the "ODVJ" section with its
// refusals. Each case starts from a reset journal.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "game/native_render/resources/resource_identity.h"
#include "game/native_render/vram/vram_journal.h"
#include "game/native_render/vram/vram_journal_internal.h"

namespace {

using od_render_vram::g_journal;

// Describes a well-formed upload that a case can then spoil in one field. The expected generation
// stays 0, which plans nothing: such a transfer completes whatever the current generation is.
VramTransferDescriptor upload(uint16_t x, uint16_t y, uint16_t w, uint16_t h, bool authoritative = true) {
  VramTransferDescriptor d{};
  d.kind = OD_RENDER_VRAM_UPLOAD;
  d.x = x;
  d.y = y;
  d.width = w;
  d.height = h;
  // Two bytes per texel. A size that differs from this is still accepted by begin, but it changes
  // what completion does to the rectangle.
  d.size = uint64_t(w) * h * 2;
  d.authoritative = authoritative;
  d.source_address = 0x800A0000;
  d.params[0] = 0xA0000000;
  return d;
}

std::vector<uint16_t> texels(size_t n, uint16_t seed) {
  std::vector<uint16_t> t(n);
  // Neighbouring texels differ by 7, so data that lands one column or row off shows up in a
  // comparison. The cast wraps the value at 65536.
  for (size_t i = 0; i < n; ++i) t[i] = uint16_t(seed + 7 * i);
  return t;
}

// Begins, writes and completes a transfer of the texels.
VramMutationRecord transfer(const VramTransferDescriptor& d, const std::vector<uint16_t>& data) {
  // The helper returns a value, so it has to use EXPECT; ASSERT works only in functions returning
  // void.
  uint64_t h = 0;
  EXPECT_EQ(od_render_vram_transfer_begin(&d, &h), 0);
  // Reads d.size bytes from the vector, so data must hold at least that many. For a size of 5,
  // three texels (6 bytes) are enough.
  EXPECT_EQ(od_render_vram_transfer_write(h, 0, data.data(), d.size), 0);
  VramMutationRecord r{};
  EXPECT_EQ(od_render_vram_transfer_complete(h, &r), 0);
  return r;
}

// One bit per texel, lowest bit first, 128 bytes per row. Texel (3, 1) is number 1027, which is
// bit 3 of byte 128.
bool written(uint32_t x, uint32_t y) { return g_journal.written[(y * 1024 + x) / 8] >> (x % 8) & 1; }
bool authoritative(uint32_t x, uint32_t y) { return g_journal.authoritative[(y * 1024 + x) / 8] >> (x % 8) & 1; }

VramJournalSnapshot snapshot() {
  VramJournalSnapshot s{};
  od_render_vram_journal_snapshot(&s);
  return s;
}

struct Case {
  const char* name;
  // Returns void so that ASSERT can be used inside; a failing ASSERT leaves only that case.
  std::function<void()> run;
};

const Case kCases[] = {
    {"a fifth concurrent transfer is refused with 2",
     [] {
       const VramTransferDescriptor d = upload(0, 0, 4, 4);
       uint64_t h[5];
       for (int i = 0; i < 4; ++i) ASSERT_EQ(od_render_vram_transfer_begin(&d, &h[i]), 0);
       EXPECT_EQ(od_render_vram_transfer_begin(&d, &h[4]), 2);
       EXPECT_EQ(snapshot().open_transfers, 4u);
       EXPECT_EQ(od_render_vram_transfer_cancel(h[2]), 0);
       EXPECT_EQ(od_render_vram_transfer_begin(&d, &h[4]), 0);
       // The low 32 bits of a handle are the slot index. The new transfer reuses slot 2, so the
       // rest of the handle is what tells it from the old h[2].
       EXPECT_EQ(uint32_t(h[4]), 2u);
       EXPECT_EQ(od_render_vram_transfer_cancel(h[2]), 4);  // stale: the slot moved on
       od_render_vram_journal_cancel_transfers();
       // One cancelled by its handle and four by the call above. The stale attempt does not count.
       EXPECT_EQ(snapshot().transfers_cancelled, 5u);
       EXPECT_EQ(snapshot().open_transfers, 0u);
     }},
    {"bytes written twice answer 6; an early completion 5, then it finishes",
     [] {
       const VramTransferDescriptor d = upload(10, 10, 4, 2);
       const std::vector<uint16_t> t = texels(8, 3);
       uint64_t h = 0;
       ASSERT_EQ(od_render_vram_transfer_begin(&d, &h), 0);
       ASSERT_EQ(od_render_vram_transfer_write(h, 0, t.data(), 6), 0);
       // Bytes 0 to 5 are in, so a write of bytes 4 to 7 overlaps two of them. It is refused as a
       // whole: the digest checked at the end would differ if it had left data behind.
       EXPECT_EQ(od_render_vram_transfer_write(h, 4, t.data(), 4), 6);
       EXPECT_EQ(od_render_vram_transfer_write(h, 14, t.data(), 4), 1);  // past the size
       EXPECT_EQ(od_render_vram_transfer_write(h, 6, nullptr, 4), 1);
       VramMutationRecord r{};
       // Only 6 of 16 bytes have arrived. The failed completion keeps the slot and its bytes, so
       // the transfer can go on below.
       EXPECT_EQ(od_render_vram_transfer_complete(h, &r), 5);
       EXPECT_EQ(snapshot().incomplete_completions, 1u);
       ASSERT_EQ(od_render_vram_transfer_write(h, 6, reinterpret_cast<const uint8_t*>(t.data()) + 6, 10), 0);
       // Refused before the slot is closed, as the next completion with a record shows.
       EXPECT_EQ(od_render_vram_transfer_complete(h, nullptr), 1);
       ASSERT_EQ(od_render_vram_transfer_complete(h, &r), 0);
       EXPECT_EQ(r.payload_digest, od_render_resource_digest(t.data(), 16));
       // Texel 7 is the last of the 4 by 2 rectangle: column 10 + 3, row 10 + 1.
       EXPECT_EQ(g_journal.shadow[11 * 1024 + 13], t[7]);
       EXPECT_EQ(od_render_vram_transfer_complete(h, &r), 4);  // closed
     }},
    {"begin refuses empty rectangles, size 0 and kinds above 7",
     [] {
       uint64_t h = 0;
       // A width of 0 also makes the computed size 0, so the next step sets the size alone to 0 on
       // a valid rectangle.
       VramTransferDescriptor d = upload(0, 0, 0, 4);
       EXPECT_EQ(od_render_vram_transfer_begin(&d, &h), 1);
       d = upload(0, 0, 4, 4);
       d.size = 0;
       EXPECT_EQ(od_render_vram_transfer_begin(&d, &h), 1);
       d = upload(0, 0, 4, 4);
       d.kind = 8;
       EXPECT_EQ(od_render_vram_transfer_begin(&d, &h), 1);
       EXPECT_EQ(od_render_vram_transfer_begin(nullptr, &h), 1);
       EXPECT_EQ(snapshot().open_transfers, 0u);
     }},
    {"a size other than w x h x 2 advances the generation and forgets the rectangle",
     [] {
       transfer(upload(0, 0, 8, 8), texels(64, 1));
       const uint64_t g = snapshot().content_generation;
       VramTransferDescriptor d = upload(2, 2, 4, 4);
       // The rectangle needs 32 bytes. Five bytes cannot fill it, so its contents count as unknown
       // and both of its bits are cleared for each texel.
       d.size = 5;
       const VramMutationRecord r = transfer(d, texels(3, 9));
       EXPECT_EQ(r.generation_before, g);
       EXPECT_EQ(r.generation_after, g + 1);
       EXPECT_FALSE(written(2, 2));
       EXPECT_FALSE(authoritative(5, 5));
       // Column 6 is the first one right of the rectangle, which covers columns 2 to 5.
       EXPECT_TRUE(written(6, 2));
       EXPECT_EQ(snapshot().written_texels, 64u - 16u);
     }},
    {"a readback keeps the generation and the bits",
     [] {
       transfer(upload(0, 0, 4, 4), texels(16, 1));
       const VramJournalSnapshot before = snapshot();
       VramTransferDescriptor d = upload(0, 0, 4, 4);
       d.kind = OD_RENDER_VRAM_READBACK;
       // The payload differs from the shadow on purpose: if a readback were stored like an upload,
       // the first texel would change from 1 to 50.
       const VramMutationRecord r = transfer(d, texels(16, 50));
       EXPECT_EQ(r.generation_after, before.content_generation);
       EXPECT_EQ(r.mutation_class, 1u);
       EXPECT_EQ(g_journal.shadow[0], texels(16, 1)[0]);
       const VramJournalSnapshot after = snapshot();
       EXPECT_EQ(after.readbacks, 1u);
       EXPECT_EQ(after.authoritative_texels, 16u);
       // The readback still gets a record, so the serial advances although the generation does
       // not.
       EXPECT_EQ(after.mutation_serial, before.mutation_serial + 1);
     }},
    {"an upload at x 1020 of width 8 wraps to columns 0..3; rows wrap at 512",
     [] {
       const std::vector<uint16_t> t = texels(16, 5);
       transfer(upload(1020, 511, 8, 2), t);
       // Texel 3 is the last before the edge and texel 4 continues at column 0 of the same row.
       // Texel 15 lies at x 1027, y 512, which becomes column 3, row 0.
       EXPECT_EQ(g_journal.shadow[511 * 1024 + 1023], t[3]);
       EXPECT_EQ(g_journal.shadow[511 * 1024 + 0], t[4]);
       EXPECT_EQ(g_journal.shadow[0 * 1024 + 3], t[15]);
       EXPECT_TRUE(written(1020, 0) && written(2, 511) && authoritative(3, 0));
       // Column 4 and column 1019 lie just outside the wrapped rectangle on either side.
       EXPECT_FALSE(written(4, 511));
       EXPECT_FALSE(written(1019, 0));
       EXPECT_EQ(snapshot().written_texels, 16u);
     }},
    {"after 8,193 records the oldest is gone",
     [] {
       VramTransferDescriptor d = upload(0, 0, 1, 1);
       // One more than the 8,192 records the ring holds. Each payload digest is its position in
       // the sequence, so the last one must read 8193.
       for (int i = 0; i < 8193; ++i) {
         VramMutationRecord r{};
         ASSERT_EQ(od_render_vram_publish_digest(&d, uint64_t(i + 1), &r), 0);
       }
       std::vector<VramMutationRecord> out(9000);
       uint64_t total = 0;
       // Serials continue across resets, so the expected ones are counted back from the current
       // serial. This is the serial of the record that was pushed out.
       const uint64_t first = snapshot().mutation_serial - 8192;
       EXPECT_EQ(od_render_vram_journal_copy_mutations(out.data(), 9000, &total), 8192u);
       EXPECT_EQ(out[0].serial, first + 1);
       EXPECT_EQ(out[8191].serial, total);
       EXPECT_EQ(out[8191].payload_digest, 8193u);
       // With room for three, the newest three are copied, still oldest first. total keeps its
       // value from the call above because nullptr is passed here.
       EXPECT_EQ(od_render_vram_journal_copy_mutations(out.data(), 3, nullptr), 3u);
       EXPECT_EQ(out[2].serial, total);
       EXPECT_EQ(od_render_vram_journal_copy_mutations(nullptr, 3, &total), 0u);
     }},
    {"a published digest of a mutating kind makes its rectangle unknown",
     [] {
       transfer(upload(0, 0, 16, 4), texels(64, 2));
       // Covers columns 1020 to 1023 and 0 to 3 in rows 0 and 1, which makes (3, 1) its last texel
       // and (4, 1) the first one outside.
       VramTransferDescriptor d = upload(1020, 0, 8, 2);
       d.kind = OD_RENDER_VRAM_FILL;
       VramMutationRecord r{};
       ASSERT_EQ(od_render_vram_publish_digest(&d, 0xD1, &r), 0);
       EXPECT_EQ(r.mutation_class, 3u);
       EXPECT_FALSE(written(3, 1));
       EXPECT_TRUE(written(4, 1));
       d.kind = OD_RENDER_VRAM_MOVIE_FRAME;
       // A movie frame is recorded and counted but leaves the generation alone, unlike the fill
       // before it.
       const uint64_t g = snapshot().content_generation;
       ASSERT_EQ(od_render_vram_publish_digest(&d, 0xD2, &r), 0);
       EXPECT_EQ(r.generation_after, g);
       EXPECT_EQ(snapshot().movie_frames, 1u);
       EXPECT_TRUE(written(4, 0));
     }},
    {"a planned generation that moved answers 7 and the slot stays open",
     [] {
       transfer(upload(0, 0, 2, 2), texels(4, 1));
       VramTransferDescriptor d = upload(0, 0, 2, 2);
       // The generation is compared at completion, not at begin, which is why the mismatch goes
       // unnoticed until the data is in.
       d.expected_generation = snapshot().content_generation + 5;
       const std::vector<uint16_t> t = texels(4, 2);
       uint64_t h = 0;
       ASSERT_EQ(od_render_vram_transfer_begin(&d, &h), 0);
       ASSERT_EQ(od_render_vram_transfer_write(h, 0, t.data(), 8), 0);
       VramMutationRecord r{};
       EXPECT_EQ(od_render_vram_transfer_complete(h, &r), 7);
       EXPECT_EQ(snapshot().open_transfers, 1u);
       EXPECT_EQ(od_render_vram_publish_digest(&d, 1, &r), 7);
       // The refused completion and the refused publication count as one conflict each.
       EXPECT_EQ(snapshot().generation_conflicts, 2u);
       // A conflict does not free the slot, so the caller has to cancel the transfer.
       EXPECT_EQ(od_render_vram_transfer_cancel(h), 0);
       d.expected_generation = snapshot().content_generation;
       EXPECT_EQ(od_render_vram_publish_digest(&d, 1, &r), 0);
     }},
    {"authenticating with one differing texel changes nothing",
     [] {
       const std::vector<uint16_t> t = texels(32, 4);
       transfer(upload(1016, 0, 16, 2, false), t);
       std::vector<uint16_t> other = t;
       // Index 20 is row 1, column 4 of the rectangle, which wraps after its eighth column. Twenty
       // matching texels come before it and must not be marked either.
       other[20] ^= 1;
       EXPECT_FALSE(od_render_vram_journal_authenticate_rect(1016, 0, 16, 2, other.data(), 64));
       EXPECT_EQ(snapshot().authoritative_texels, 0u);
       // Three rows of 16 need 96 bytes, so 64 are refused whatever they hold.
       EXPECT_FALSE(od_render_vram_journal_authenticate_rect(1016, 0, 16, 3, t.data(), 64));  // size
       EXPECT_TRUE(od_render_vram_journal_authenticate_rect(1016, 0, 16, 2, t.data(), 64));
       EXPECT_EQ(snapshot().authoritative_texels, 32u);
       // An unwritten texel cannot be authenticated.
       std::vector<uint16_t> wider(48, 0);
       EXPECT_FALSE(od_render_vram_journal_authenticate_rect(1016, 0, 16, 3, wider.data(), 96));
     }},
    {"an authoritative rectangle is copied only when every texel is",
     [] {
       const std::vector<uint16_t> t = texels(8, 6);
       transfer(upload(1022, 510, 4, 2), t);
       std::vector<uint16_t> out(8);
       uint64_t g = 0;
       ASSERT_TRUE(od_render_vram_journal_copy_authoritative_rect(1022, 510, 4, 2, out.data(), 8, &g));
       EXPECT_EQ(out, t);
       EXPECT_EQ(g, snapshot().content_generation);
       // The capacity is counted in texels, and seven are too few for 4 by 2.
       EXPECT_FALSE(od_render_vram_journal_copy_authoritative_rect(1022, 510, 4, 2, out.data(), 7, &g));
       EXPECT_FALSE(od_render_vram_journal_copy_authoritative_rect(1022, 509, 4, 2, out.data(), 8, &g));
       // The texel at (0, 511) lies inside the wrapped rectangle. Writing it without authority
       // takes its authority away, and that single texel blocks the whole copy.
       transfer(upload(0, 511, 1, 1, false), texels(1, 0));
       EXPECT_FALSE(od_render_vram_journal_copy_authoritative_rect(1022, 510, 4, 2, out.data(), 8, &g));
     }},
    {"reset keeps the serial and generation and empties the rest",
     [] {
       transfer(upload(0, 0, 4, 4), texels(16, 1));
       uint64_t h = 0;
       const VramTransferDescriptor d = upload(0, 0, 1, 1);
       ASSERT_EQ(od_render_vram_transfer_begin(&d, &h), 0);
       const VramJournalSnapshot before = snapshot();
       od_render_vram_journal_reset();
       const VramJournalSnapshot after = snapshot();
       // Neither number restarts, so a generation noted before a reset is not handed out again for
       // other contents.
       EXPECT_EQ(after.mutation_serial, before.mutation_serial);
       EXPECT_EQ(after.content_generation, before.content_generation);
       // The counters are unsigned, so a sum of 0 covers all three in one check.
       EXPECT_EQ(after.records_appended + after.written_texels + after.open_transfers, 0u);
       EXPECT_EQ(od_render_vram_transfer_cancel(h), 4);
     }},
};

class VramJournal : public ::testing::TestWithParam<size_t> {
 protected:
  // The journal is one global object. Resetting it on both sides keeps a case that stopped early,
  // perhaps with transfers open, from affecting the next test.
  void SetUp() override { od_render_vram_journal_reset(); }
  void TearDown() override { od_render_vram_journal_reset(); }
};

TEST_P(VramJournal, Case) {
  // The parameter is only an index, so the trace puts the case's name into failure messages.
  SCOPED_TRACE(kCases[GetParam()].name);
  kCases[GetParam()].run();
}

// The range follows the size of the table: a new row in kCases becomes a test without a change
// here.
INSTANTIATE_TEST_SUITE_P(EdgeCases, VramJournal, ::testing::Range<size_t>(0, std::size(kCases)));

// ---- "ODVJ" -------------------------------------------------------------------

std::vector<uint8_t> written_section() {
  // The size depends on how many texels are written, so it is asked for right before writing, with
  // no transfer open.
  std::vector<uint8_t> s(od_render_vram_journal_checkpoint_size());
  EXPECT_TRUE(od_render_vram_journal_checkpoint_write(s.data(), s.size()));
  return s;
}

class VramJournalSection : public ::testing::Test {
 protected:
  void SetUp() override { od_render_vram_journal_reset(); }
  void TearDown() override { od_render_vram_journal_reset(); }
};

TEST_F(VramJournalSection, AnEmptyJournalRestoresAtTheCallersGeneration) {
  const std::vector<uint8_t> s = written_section();
  // A 64-byte head and two bitmaps of 65,536 bytes. Each written texel would add two bytes, and
  // here there are none.
  EXPECT_EQ(s.size(), 131136u);
  // Gives the restore something to replace: these 16 texels and their record have to be gone
  // afterwards.
  transfer(upload(0, 0, 4, 4), texels(16, 1));
  VramJournalStaging* staged = nullptr;
  uint64_t g = 0;
  ASSERT_TRUE(od_render_vram_journal_checkpoint_prepare(s.data(), s.size(), &staged, &g));
  const uint64_t next = snapshot().content_generation + 1;
  // The journal takes the generation passed here and not the one stored in the section.
  od_render_vram_journal_checkpoint_commit(staged, next);
  const VramJournalSnapshot after = snapshot();
  EXPECT_EQ(after.content_generation, next);
  EXPECT_EQ(after.written_texels, 0u);
  // The ring starts over with a single record for the replacement; the record of the earlier
  // upload is dropped.
  EXPECT_EQ(after.records_appended, 1u);
  EXPECT_EQ(after.replacements, 1u);
  VramMutationRecord r{};
  ASSERT_EQ(od_render_vram_journal_copy_mutations(&r, 1, nullptr), 1u);
  EXPECT_EQ(r.kind, OD_RENDER_VRAM_REPLACEMENT);
  EXPECT_EQ(r.generation_after, next);
  EXPECT_EQ(r.width, 1024);
  // The whole 1024 by 512 area at two bytes per texel.
  EXPECT_EQ(r.size, 1u << 20);
}

TEST_F(VramJournalSection, ARoundTripReproducesTheBitmapsAndTexels) {
  // Wraps on both axes: columns 1000 to 1023 and 0 to 35, rows 500 to 511 and 0 to 7. The second
  // upload does not overlap it, so 1,300 texels are written and 1,200 of them are authoritative.
  transfer(upload(1000, 500, 60, 20), texels(1200, 3));
  transfer(upload(100, 100, 10, 10, false), texels(100, 9));
  const uint64_t generation = snapshot().content_generation;
  const std::vector<uint8_t> s = written_section();
  EXPECT_EQ(s.size(), 131136u + 2 * 1300);
  // Copies are needed because the reset below empties the global arrays.
  std::vector<uint16_t> shadow(g_journal.shadow, g_journal.shadow + 1024 * 512);
  std::vector<uint8_t> w(g_journal.written, g_journal.written + 65536), a(g_journal.authoritative, g_journal.authoritative + 65536);
  uint64_t h = 0;
  const VramTransferDescriptor open = upload(0, 0, 1, 1);
  ASSERT_EQ(od_render_vram_transfer_begin(&open, &h), 0);
  EXPECT_EQ(od_render_vram_journal_checkpoint_size(), 0u);  // not while a transfer is open
  od_render_vram_journal_reset();
  VramJournalStaging* staged = nullptr;
  uint64_t g = 0;
  ASSERT_TRUE(od_render_vram_journal_checkpoint_prepare(s.data(), s.size(), &staged, &g));
  EXPECT_EQ(g, generation);
  od_render_vram_journal_checkpoint_commit(staged, 40);
  EXPECT_EQ(std::memcmp(g_journal.written, w.data(), 65536), 0);
  EXPECT_EQ(std::memcmp(g_journal.authoritative, a.data(), 65536), 0);
  // Compares the full shadow, so texels that were never written have to match as well.
  EXPECT_EQ(std::memcmp(g_journal.shadow, shadow.data(), 2 * shadow.size()), 0);
  EXPECT_EQ(snapshot().authoritative_texels, 1200u);
}

TEST_F(VramJournalSection, MalformedSectionsAreRefused) {
  transfer(upload(0, 0, 8, 8), texels(64, 1));
  const std::vector<uint8_t> good = written_section();
  struct Edit {
    const char* name;
    // Each edit works on a copy of a valid section. The moved written bit goes from texel (7, 0)
    // to (0, 8), so the count of 64 still holds and cannot give the change away.
    std::function<void(std::vector<uint8_t>&)> edit;
  } edits[] = {
      {"magic", [](auto& s) { s[0] = 'X'; }},
      {"version", [](auto& s) { s[4] = 2; }},
      {"length field", [](auto& s) { s[8] += 2; }},
      {"W past the texels", [](auto& s) { std::memset(&s[24], 0xFF, 8); }},
      {"A above W", [](auto& s) { s[32] = 65; }},
      {"a texel changed", [](auto& s) { s.back() ^= 1; }},
      {"a written bit moved", [](auto& s) { s[64] = 0x7F, s[64 + 128 * 8] = 1; }},
      {"an authoritative bit without its written bit",
       [](auto& s) {
         // Move one authority bit to an unwritten texel and fix the digest.
         uint8_t* a = &s[65600];
         // Takes authority from texel 0 and gives it to texel 800 of row 0, which was never
         // written. The number of authority bits stays at 64.
         a[0] &= 0xFE;
         a[100] |= 1;
         const uint64_t d = od_render_resource_digest(a, 65536);
         // With the digest at byte 48 matching the edited bitmap again, the rule that authority
         // needs a written texel is the one left to refuse the section.
         std::memcpy(&s[48], &d, 8);
       }},
      {"truncated", [](auto& s) { s.pop_back(); }},
      {"shorter than the head", [](auto& s) { s.resize(1000); }},
  };
  for (const Edit& e : edits) {
    std::vector<uint8_t> s = good;
    e.edit(s);
    // Both outputs start with junk so the checks can tell that a refusal clears them. The pointer
    // is only compared, not followed.
    VramJournalStaging* staged = reinterpret_cast<VramJournalStaging*>(1);
    uint64_t g = 7;
    EXPECT_FALSE(od_render_vram_journal_checkpoint_prepare(s.data(), s.size(), &staged, &g)) << e.name;
    EXPECT_EQ(staged, nullptr) << e.name;
    EXPECT_EQ(g, 0u) << e.name;
  }
  VramJournalStaging* staged = nullptr;
  uint64_t g = 0;
  // The unedited section is accepted, so the refusals above come from the edits.
  ASSERT_TRUE(od_render_vram_journal_checkpoint_prepare(good.data(), good.size(), &staged, &g));
  od_render_vram_journal_checkpoint_cancel(staged);
  // Preparing and then cancelling leaves the live journal as it was.
  EXPECT_EQ(snapshot().written_texels, 64u);
  EXPECT_FALSE(od_render_vram_journal_checkpoint_write(nullptr, good.size()));
  // Two bytes short, the size of one texel, is already too small.
  std::vector<uint8_t> small(good.size() - 2);
  EXPECT_FALSE(od_render_vram_journal_checkpoint_write(small.data(), small.size()));
}

}  // namespace

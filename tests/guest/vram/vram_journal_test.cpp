// The VRAM journal against real VRAM: the vram guest program, translated as
// the game and booted through the test ROM, uploads, fills, copies (one copy
// wrapping past column 1023 and row 511), reads back and draws. An adapter
// on the GPU's VRAM event hook journals every event: uploads and fills as
// authoritative transfers with the event's texels, copies as transfers the
// adapter does not vouch for, draws as published digests over the drawing
// area, readbacks as kind 1. Afterwards every written texel of the journal
// equals the GPU's VRAM, the authoritative bits stand exactly where the last
// change was an authoritative transfer, and an "ODVJ" write, prepare and
// commit reproduces the same bitmaps and texels.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/native_render/vram/vram_journal.h"
#include "game/native_render/vram/vram_journal_internal.h"
#include "guest_harness.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_hooks.h"

namespace {

using od_render_vram::g_journal;

enum Known : uint8_t { kUnknown, kWritten, kAuthoritative };

std::vector<uint8_t> g_expected(1024 * 512, kUnknown);
int g_refusals = 0;
int g_transfers = 0;

void mark(const GpuVramEvent& e, Known k) {
  for (uint32_t i = 0; i < e.h; ++i)
    for (uint32_t j = 0; j < e.w; ++j) g_expected[((e.y + i) % 512) * 1024 + (e.x + j) % 1024] = k;
}

VramTransferDescriptor descriptor_of(const GpuVramEvent& e, uint32_t kind) {
  VramTransferDescriptor d{};
  d.kind = kind;
  d.x = e.x;
  d.y = e.y;
  d.width = e.w;
  d.height = e.h;
  d.size = e.count ? e.count * 2 : 1;
  return d;
}

void journal_transfer(const GpuVramEvent& e, uint32_t kind, bool authoritative) {
  VramTransferDescriptor d = descriptor_of(e, kind);
  d.authoritative = authoritative;
  d.source_address = e.source_address;
  d.attributed = e.attributed;
  d.opcode = e.command;
  uint64_t h = 0;
  VramMutationRecord r{};
  if (!e.pixels || e.count != uint64_t(e.w) * e.h || od_render_vram_transfer_begin(&d, &h) ||
      od_render_vram_transfer_write(h, 0, e.pixels, d.size) || od_render_vram_transfer_complete(h, &r)) {
    ++g_refusals;
    return;
  }
  ++g_transfers;
  mark(e, authoritative ? kAuthoritative : kWritten);
}

void journal_digest(const GpuVramEvent& e, uint32_t kind, uint64_t digest) {
  const VramTransferDescriptor d = descriptor_of(e, kind);
  VramMutationRecord r{};
  if (od_render_vram_publish_digest(&d, digest, &r)) ++g_refusals;
  if (kind != OD_RENDER_VRAM_READBACK) mark(e, kUnknown);
}

void adapter(const GpuVramEvent* e) {
  switch (e->kind) {
    case GPU_VRAM_EVENT_UPLOAD: journal_transfer(*e, OD_RENDER_VRAM_UPLOAD, true); break;
    case GPU_VRAM_EVENT_FILL: journal_transfer(*e, OD_RENDER_VRAM_FILL, true); break;
    case GPU_VRAM_EVENT_COPY: journal_transfer(*e, OD_RENDER_VRAM_MOVE, false); break;
    case GPU_VRAM_EVENT_WHOLE: journal_transfer(*e, OD_RENDER_VRAM_REPLACEMENT, false); break;
    case GPU_VRAM_EVENT_DRAW: journal_digest(*e, OD_RENDER_VRAM_OTHER_WRITE, e->count); break;
    case GPU_VRAM_EVENT_READBACK: journal_digest(*e, OD_RENDER_VRAM_READBACK, e->data0); break;
    default: break;
  }
}

bool bit(const uint8_t* bitmap, uint32_t i) { return bitmap[i / 8] >> (i % 8) & 1; }

TEST(GuestProgram, VramJournalFollowsTheGpu) {
  PsxCpuContext ctx;
  std::string error;
  ASSERT_TRUE(guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) << error;
  gpu_init();
  dma_init();
  od_render_vram_journal_reset();
  gpu_set_vram_event_hook(adapter);
  ASSERT_TRUE(guest::sideload_exe(GUEST_EXE, error)) << error;
  guest::run_from_reset(ctx);
  gpu_set_vram_event_hook(nullptr);

  int passes = 0;
  for (const std::string& line : guest::console_lines()) {
    EXPECT_NE(line.rfind("FAIL", 0), 0u) << line;
    if (line.rfind("PASS vram", 0) == 0) ++passes;
  }
  EXPECT_EQ(passes, 1) << guest::console();
  EXPECT_EQ(g_refusals, 0);
  EXPECT_GE(g_transfers, 5);  // two uploads, a fill, two copies

  int mismatches = 0, written = 0, authoritative = 0;
  for (uint32_t i = 0; i < 1024 * 512; ++i) {
    const bool w = bit(g_journal.written, i), a = bit(g_journal.authoritative, i);
    written += w;
    authoritative += a;
    if (w != (g_expected[i] != kUnknown) || a != (g_expected[i] == kAuthoritative)) ++mismatches;
    if (w && g_journal.shadow[i] != gpu_vram_peek(i % 1024, i / 1024)) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(authoritative, 0);
  EXPECT_GT(written, authoritative);
  // The wrapping copy reached both edges: columns 0..7 of rows 508..511 and
  // columns 1016..1023 of rows 0..11.
  EXPECT_EQ(g_expected[509 * 1024 + 3], kWritten);
  EXPECT_EQ(g_expected[5 * 1024 + 1020], kWritten);

  std::vector<uint8_t> section(od_render_vram_journal_checkpoint_size());
  ASSERT_TRUE(od_render_vram_journal_checkpoint_write(section.data(), section.size()));
  EXPECT_EQ(section.size(), 131136u + 2u * uint64_t(written));
  const std::vector<uint8_t> w(g_journal.written, g_journal.written + 65536);
  const std::vector<uint8_t> a(g_journal.authoritative, g_journal.authoritative + 65536);
  std::vector<uint16_t> shadow(g_journal.shadow, g_journal.shadow + 1024 * 512);
  od_render_vram_journal_reset();
  VramJournalStaging* staged = nullptr;
  uint64_t generation = 0;
  ASSERT_TRUE(od_render_vram_journal_checkpoint_prepare(section.data(), section.size(), &staged, &generation));
  VramJournalSnapshot s{};
  od_render_vram_journal_snapshot(&s);
  od_render_vram_journal_checkpoint_commit(staged, s.content_generation + 1);
  EXPECT_EQ(std::memcmp(g_journal.written, w.data(), w.size()), 0);
  EXPECT_EQ(std::memcmp(g_journal.authoritative, a.data(), a.size()), 0);
  int differing = 0;
  for (uint32_t i = 0; i < 1024 * 512; ++i) differing += bit(w.data(), i) && g_journal.shadow[i] != shadow[i];
  EXPECT_EQ(differing, 0);
}

}  // namespace

// The native savestate chunk's test set-up (see checkpoint_fixture.h).
#include "checkpoint_fixture.h"

#include "game/authority/boundaries/boundaries.h"
#include "game/authority/frames/native_checkpoint.h"
#include "game/authority/composition/runtime_composition.h"
#include "game/native_render/resources/resource_repository.h"
#include "game/native_render/resources/surface_graph.h"
#include "game/native_render/resources/ui_resources.h"
#include "game/native_render/vram/movie_publisher.h"
#include "game/native_render/vram/vram_journal.h"
#include "game/native_render/vram/vram_resources.h"

namespace checkpoint_test {

namespace {

// Brings the authority and the native sections to a small known state and serialises them in two
// ways: each section through its own writer, or the whole through the authority's chunk writer.
// SetUp configures the host services, resets everything, then uploads texels and publishes a
// surface so that the journal and the surface graph have content. TearDown resets again, which
// also passes 0 to the restore failure switch, so a test that set it does not affect the next one.
void reset_all() {
  psx_od_render_auth_runtime_test_fail_checkpoint_restore(0);
  psx_od_render_auth_reset();
  od_render_vram_resources_reset();
  od_render_movie_publisher_reset();
  od_render_vram_journal_reset();
  od_render_ui_resources_reset();
  od_render_surface_graph_reset();
  od_render_resource_repository_reset();
}

// A 4 x 2 upload the authority verified.
void upload_texels() {
  // The size must agree with the rectangle: 4 x 2 halfwords of 2 bytes are 16 bytes, which is also
  // sizeof texels. The single write at offset 0 therefore covers the whole transfer before it is
  // completed.
  VramTransferDescriptor d{};
  d.kind = OD_RENDER_VRAM_UPLOAD;
  d.x = 16;
  d.y = 8;
  d.width = 4;
  d.height = 2;
  d.size = 16;
  d.authoritative = 1;
  d.source_address = 0x800A0000;
  d.params[0] = 0xA0000000;
  const uint16_t texels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint64_t handle = 0;
  ASSERT_EQ(od_render_vram_transfer_begin(&d, &handle), 0);
  ASSERT_EQ(od_render_vram_transfer_write(handle, 0, texels, sizeof texels), 0);
  VramMutationRecord record{};
  ASSERT_EQ(od_render_vram_transfer_complete(handle, &record), 0);
}

// An ambient 16 x 8 surface (its restore stages a repository resource).
void publish_surface() {
  // The array is static, so r.data still points at live storage after this function returns. It
  // holds 16 x 8 x 2 = 256 bytes in a fixed pattern that wraps at 256: 5, 36, 67 and so on, with
  // byte 9 being 284 - 256 = 28.
  static uint8_t pixels[16 * 8 * 2];
  for (size_t i = 0; i < sizeof pixels; ++i) pixels[i] = uint8_t(i * 31 + 5);
  SurfacePublishRequest r{};
  for (int i = 0; i < 32; ++i) r.identity.bytes[i] = uint8_t(0x40 + i);
  r.kind = 5;
  r.format = OD_RENDER_SURFACE_16BIT;
  r.capability = CapabilityRef{0, 0, 0, 1};
  r.owner_scope = 1;
  r.width = 16;
  r.height = 8;
  r.descriptor = ResourceDescriptor{1, OD_RENDER_DESCRIPTOR_16BIT, 16, 8, 32, 0, 0, 0, 0, 0, 0, 0, 0};
  r.data = pixels;
  r.size = sizeof pixels;
  SurfacePublication p{};
  ASSERT_EQ(od_render_surface_graph_publish(&r, &p), 0);
}

}  // namespace

// Vector comparison covers length as well as content, so a section that only grew or shrank also
// counts as different.
bool Sections::operator==(const Sections& o) const {
  for (int i = 0; i < 5; ++i)
    if (bytes[i] != o.bytes[i]) return false;
  return true;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A failed writer is
// reported, but the remaining sections are still written.
Sections write_sections() {
  Sections s;
  // The snapshot is taken first because the VRAM resources writer needs the journal's content
  // generation.
  VramJournalSnapshot journal{};
  od_render_vram_journal_snapshot(&journal);
  uint64_t movie = 0;
  EXPECT_EQ(od_render_movie_publisher_wire_size(&movie), 0);
  const uint64_t sizes[5] = {od_render_vram_journal_checkpoint_size(), od_render_vram_resources_checkpoint_size(),
                             movie, od_render_surface_graph_checkpoint_size(),
                             od_render_ui_resources_checkpoint_size()};
  for (int i = 0; i < 5; ++i) s.bytes[i].resize(sizes[i]);
  // The journal writer reports success with 1, while the other four report it with 0.
  EXPECT_EQ(od_render_vram_journal_checkpoint_write(s.bytes[0].data(), sizes[0]), 1);
  EXPECT_EQ(od_render_vram_resources_checkpoint_write(journal.content_generation, s.bytes[1].data(), sizes[1]), 0);
  EXPECT_EQ(od_render_movie_publisher_wire_write(s.bytes[2].data(), sizes[2]), 0);
  EXPECT_EQ(od_render_surface_graph_checkpoint_write(s.bytes[3].data(), sizes[3]), 0);
  EXPECT_EQ(od_render_ui_resources_checkpoint_write(s.bytes[4].data(), sizes[4]), 0);
  return s;
}

std::vector<uint8_t> write_chunk() {
  const uint64_t size = psx_od_render_auth_checkpoint_size();
  std::vector<uint8_t> chunk(size);
  // A size of 0 skips the write, and a failed write discards the buffer, so callers have just the
  // empty vector to test for.
  if (size == 0 || !psx_od_render_auth_checkpoint_write(chunk.data(), size)) chunk.clear();
  return chunk;
}

void put64(uint8_t* at, uint64_t v) {
  for (int i = 0; i < 8; ++i) at[i] = uint8_t(v >> (8 * i));
}

// Starts at the highest byte so that at[0] ends up lowest: bytes 01 02 followed by six zeros give
// 0x0201, the inverse of put64.
uint64_t get64(const uint8_t* at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | at[i];
  return v;
}

void NativeCheckpoint::SetUp() {
  const od_render_host_services host = {[]() -> uint64_t { return 1; }, [](uint32_t) -> uint32_t { return 0; },
                                        nullptr, nullptr, nullptr};
  // A failed ASSERT here leaves SetUp at once. One inside the two helpers below only leaves that
  // helper, so the surface is still published after a failed upload.
  ASSERT_TRUE(od_render_runtime_configure_host_services(&host));
  reset_all();
  upload_texels();
  publish_surface();
}

void NativeCheckpoint::TearDown() { reset_all(); }

}  // namespace checkpoint_test

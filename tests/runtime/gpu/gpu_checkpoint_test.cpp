// Render-transaction checkpoints and the state dump: a rollback puts the
// state section, the counters and the transfer histories back as they were
// at begin while the VRAM change count keeps growing; the ids and the armed
// flag decide every call; the dump's fields, order, signed values and
// truncation.
#include <string>
#include <vector>

#include "gpu_fixture.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_history.h"
#include "runtime/gpu/gpu_snapshot.h"

using namespace gpu_test;

namespace {

std::vector<uint8_t> section() {
  std::vector<uint8_t> s(gpu_snapshot_bytes());
  EXPECT_EQ(gpu_snapshot_write(s.data()), GPU_SNAPSHOT_BYTES);
  return s;
}

const int kOwner = 1, kOther = 2;  // two owners, told apart by address

using GpuCheckpoint = GpuTest;

TEST_F(GpuCheckpoint, RollbackRestoresStateCountersAndHistoriesButNotTheChangeCount) {
  gp0({0xE1000208, 0xE5000000 | 4u << 11 | 3u});
  gp0({0xA0000000, 0x00100010, 0x00010002, 0x11112222});  // one upload in the history
  const std::vector<uint8_t> before = section();
  const uint64_t words = gpu_get_gp0_count(), serial = gpu_render_vram_mutation_serial();
  ASSERT_EQ(gpu_render_transaction_checkpoint_begin(&kOwner, 5, 6), 1);

  // The transaction's own work: new environment, a fill, an upload left open.
  gp0({0xE1000000, 0xE5000000});
  gp0({0x02FF0000, 0x00000000, 0x00100010});
  gp0({0xA0000000, 0x00200020, 0x00020004, 0x33334444});
  ASSERT_GT(gpu_render_vram_mutation_serial(), serial);
  const uint64_t serial_after = gpu_render_vram_mutation_serial();
  ASSERT_EQ(gpu_get_a0_count(), 2);

  EXPECT_EQ(gpu_render_transaction_checkpoint_rollback(&kOther, 5, 6), 0) << "another owner";
  EXPECT_EQ(gpu_render_transaction_checkpoint_rollback(&kOwner, 5, 7), 0) << "another b";
  ASSERT_EQ(gpu_render_transaction_checkpoint_rollback(&kOwner, 5, 6), 1);
  EXPECT_EQ(section(), before);
  EXPECT_EQ(gpu_get_gp0_count(), words);
  EXPECT_EQ(gpu_get_a0_count(), 1);
  EXPECT_EQ(gpu_render_vram_mutation_serial(), serial_after) << "the change count only grows";
  EXPECT_EQ(gpu_render_transaction_checkpoint_rollback(&kOwner, 5, 6), 0) << "disarmed";
}

TEST_F(GpuCheckpoint, BeginAndCommitCases) {
  EXPECT_EQ(gpu_render_transaction_checkpoint_begin(nullptr, 1, 2), 0) << "no owner";
  EXPECT_EQ(gpu_render_transaction_checkpoint_commit(&kOwner, 1, 2), 0) << "nothing armed";
  ASSERT_EQ(gpu_render_transaction_checkpoint_begin(&kOwner, 1, 2), 1);
  EXPECT_EQ(gpu_render_transaction_checkpoint_begin(&kOwner, 3, 4), 0) << "armed already";
  struct Case {
    const char* what;
    const void* owner;
    uint64_t a, b;
  } refused[] = {{"another b", &kOwner, 1, 3}, {"another a", &kOwner, 9, 2}, {"another owner", &kOther, 1, 2},
                 {"the second begin's ids", &kOwner, 3, 4}};
  for (const Case& c : refused) EXPECT_EQ(gpu_render_transaction_checkpoint_commit(c.owner, c.a, c.b), 0) << c.what;
  EXPECT_EQ(gpu_render_transaction_checkpoint_commit(&kOwner, 1, 2), 1) << "still armed with the first ids";
  EXPECT_EQ(gpu_render_transaction_checkpoint_commit(&kOwner, 1, 2), 0);

  ASSERT_EQ(gpu_render_transaction_checkpoint_begin(&kOwner, 1, 2), 1);
  gpu_init();
  EXPECT_EQ(gpu_render_transaction_checkpoint_commit(&kOwner, 1, 2), 0) << "gpu_init disarms";
}

std::string dump(size_t size) {
  std::vector<char> b(size + 1, 'x');
  b.back() = 0;
  gpu_cosim_dump(b.data(), size);
  return std::string(b.data());
}

TEST_F(GpuCheckpoint, DumpFieldsInSectionOrder) {
  gp0({0xE5000000 | (0x7FFu & uint32_t(-2)) | 3u << 11});  // offset (-2, 3)
  gp0({0x28000000});                                       // a quad left collecting
  const std::string d = dump(8192);
  EXPECT_EQ(d.rfind(" texpage_x 0 texpage_y 0 semi_transparency 0", 0), 0u) << d;
  EXPECT_NE(d.find(" draw_offset_x fffffffffffffffe draw_offset_y 3 hres1"), std::string::npos) << d;
  EXPECT_NE(d.find(" gp0_cmd_buf0 28000000 gp0_cmd_buf1 00000000"), std::string::npos) << d;
  EXPECT_NE(d.find(" movie_frame_height 0 movie_frame_target_y 0 movie_frame_complete 0"), std::string::npos) << d;
  EXPECT_NE(d.find(" vram_read_row 0 texture_flip_x 0 texture_flip_y 0\n"), std::string::npos)
      << "the read's pixels, digest and 24-bit fields left out";
  EXPECT_EQ(d.find("depth24"), std::string::npos);
  EXPECT_EQ(d.back(), '\n');

  // Only whole pieces: " texpage_x 0" is 12 characters.
  EXPECT_EQ(dump(12), "");
  EXPECT_EQ(dump(13), " texpage_x 0");
  EXPECT_EQ(dump(d.size()), d.substr(0, d.size() - 1)) << "no room for the newline";
  EXPECT_EQ(dump(1), std::string(1, 'x')) << "below 2 nothing is written";
}

}  // namespace

// Render transactions over the recording backend: a three-command list with
// draws bound to the first and third, its commit at present and swap, a
// GPUSTAT abort kept as a deferred candidate and committed by the next
// present, and the refusals of present, abort and the pending builder.
#include "game/native_render/bridge/render_transaction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoded_draws.h"
#include "runtime/gpu/recording_backend.h"

namespace {

using decoded_draws::triangle;

constexpr uint64_t kScene = 1, kState = 2, kSerial = 9;
constexpr uint64_t kBase = 0x100, kNone = ~0ull;

// The callbacks append one word each, so a single string shows both which of them ran and in what
// order. Each entry ends in a space, and so must the expected strings.
std::string s_log;
bool s_rollback_ok = true;

// Runs for a command with no draw bound to it, which is command 1 in these tests. It fills the
// material itself and says so through produced, while native_command has neither parameter.
bool original_command(const GuestRenderTransactionCommand* c, const uint32_t*, uint64_t, uint8_t* material,
                      bool* produced, void*) {
  s_log += "original" + std::to_string(c->index) + " ";
  material[0] = 0xAB;
  *produced = true;
  return true;
}
bool native_command(const GuestRenderTransactionCommand* c, const uint32_t*, uint64_t, void*) {
  s_log += "native" + std::to_string(c->index) + " ";
  return true;
}
void material(const GuestRenderTransactionCommand* c, const uint8_t*, void*) {
  s_log += "material" + std::to_string(c->index) + " ";
}
bool begin(uint64_t, uint64_t, uint64_t, void*, bool resume) {
  s_log += resume ? "resume " : "begin ";
  return true;
}
bool rollback(uint64_t, uint64_t, uint64_t, void*) {
  s_log += "restore ";
  return s_rollback_ok;
}
bool commit(uint64_t, uint64_t, uint64_t, void*) {
  s_log += "commit ";
  return true;
}
// Called after the restore with the whole list. It notes a material for each command instead of
// drawing, and the deferred commit later reports material0 to material2 without running the
// commands again.
bool replay(const GuestRenderTransactionReplay* r, void*) {
  s_log += "replay" + std::to_string(r->command_count) + " ";
  for (uint64_t i = 0; i < r->command_count; ++i) {
    const uint8_t m[GUEST_RENDER_TRANSACTION_MATERIAL_BYTES] = {};
    guest_render_transaction_note_replay_material(&r->commands[i], m);
  }
  return true;
}

struct Transaction : ::testing::Test {
  std::vector<GuestRenderTransactionCommand> commands;
  // Ten words shared by the three commands through offset and count: 0 to 3, then 4, then 5 to 9.
  // The ids follow the same layout at four bytes a word, so 0x104 + 4 * 4 = 0x114 and 0x114 + 4 =
  // 0x118.
  std::vector<uint32_t> words = {0xE1000000, 0x20336699, 0, 8, 0x00080000, 0xE2000000, 0x20336699, 0, 8,
                                 0x00080000};
  GuestRenderTransactionCommandList list{};
  GuestRenderTransactionPendingRequest request{};
  // Borrows the address of the first word, so it must be declared after words, and words must not
  // grow. The recorder prints it as p, which keeps the expected strings free of addresses.
  GrPresentRequest* present = reinterpret_cast<GrPresentRequest*>(&words[0]);

  void SetUp() override {
    gpu_test::use(gpu_test::recording_table());
    gpu_test::recorder().answers["commit_validate"] = 1;
    s_log.clear();
    s_rollback_ok = true;
    guest_render_transaction_invalidate_deferred();
    guest_render_transaction_clear_pending();
    // Three commands: a draw at 0x104, a state word at 0x114, a draw at 0x118.
    const uint64_t ids[] = {0x104, 0x114, 0x118}, offsets[] = {0, 4, 5}, counts[] = {4, 1, 5};
    // Each command names its neighbours by id: the first has kNone before it, the second 0x104 and
    // 0x118 around it, the third kNone after it. Execution refuses a list whose links disagree.
    for (uint64_t i = 0; i < 3; ++i)
      commands.push_back(GuestRenderTransactionCommand{1, kBase, ids[i], kBase, i ? ids[i - 1] : kNone,
                                                       i < 2 ? ids[i + 1] : kNone, i, offsets[i], counts[i]});
    // The list keeps plain pointers into commands and words, so neither vector may grow from here
    // on. Refusals relies on this when it edits commands[1] in place and runs the same request
    // again.
    list = GuestRenderTransactionCommandList{kScene, kState, kSerial,        kBase, commands.data(),
                                             3,      words.data(), words.size(), 1};
    request = GuestRenderTransactionPendingRequest{
        &list, kScene, kState, kSerial,
        {original_command, nullptr, native_command, nullptr, material, nullptr, begin, rollback, commit, nullptr,
         replay, nullptr}};
  }
  void TearDown() override {
    // The abort goes first, because ending an open transaction can itself leave a deferred
    // candidate, as the GPUSTAT abort does. The software backend is put back last, so the abort
    // still reaches the recorder.
    guest_render_transaction_abort_before_observation(GUEST_RENDER_OBSERVE_CALLER_ABORT);
    guest_render_transaction_invalidate_deferred();
    guest_render_transaction_clear_pending();
    gpu_test::use_software();
  }

  // Leaves 0x114 without a draw, so a run has to mix native and original commands. A failed ASSERT
  // here returns from this helper only, not from the test.
  void stage_first_and_third() {
    const GpuSemanticDraw d = triangle(0);
    ASSERT_EQ(guest_render_transaction_stage_exact(kScene, kState, 0x104, &d).result, 0u);
    ASSERT_EQ(guest_render_transaction_stage_exact(kScene, kState, 0x118, &d).result, 0u);
  }
  GuestRenderTransactionSnapshot snapshot() {
    GuestRenderTransactionSnapshot s{};
    EXPECT_EQ(guest_render_transaction_snapshot(&s), 0u);
    return s;
  }
};

TEST_F(Transaction, ThreeCommandsCommitAtPresentAndSwap) {
  stage_first_and_third();
  ASSERT_EQ(guest_render_transaction_execute_pending(&request), 0u);
  EXPECT_EQ(s_log, "begin native0 original1 native2 ");
  // Each native draw sits between two ordering barriers of its own, and command 1 leaves no
  // backend call.
  EXPECT_EQ(gpu_test::calls(),
            "transaction_begin(1,2,9) ordering_barrier(1,2) draw_semantic(1,2,p) ordering_barrier(1,2) "
            "ordering_barrier(1,2) draw_semantic(1,2,p) ordering_barrier(1,2)");
  EXPECT_EQ(snapshot().state, uint32_t(GUEST_RENDER_TX_ACTIVE));
  EXPECT_EQ(snapshot().bound_draws, 2u);
  EXPECT_EQ(guest_render_transaction_present(kScene, kState, kSerial, present), 1u);
  EXPECT_EQ(snapshot().state, uint32_t(GUEST_RENDER_TX_COMMITTED));
  // An observation after the commit changes nothing.
  EXPECT_EQ(guest_render_transaction_abort_before_observation(GUEST_RENDER_OBSERVE_GPUSTAT), 4u);
  // Cleared after the present, so the next string shows that the commit callback and the materials
  // wait for the swap.
  s_log.clear();
  EXPECT_EQ(guest_render_transaction_post_swap_success(), 0u);
  EXPECT_EQ(s_log, "commit material0 material1 material2 ");
  const GuestRenderTransactionSnapshot s = snapshot();
  EXPECT_EQ(s.state, uint32_t(GUEST_RENDER_TX_IDLE));
  EXPECT_EQ(s.committed_transactions, 1u);
  EXPECT_EQ(s.committed_draws, 2u);
  GuestRenderTransactionPending pending;
  guest_render_transaction_pending_snapshot(&pending);
  EXPECT_EQ(pending.count, 0u);
}

TEST_F(Transaction, AGpustatAbortIsCommittedLaterWithoutDrawingAgain) {
  stage_first_and_third();
  ASSERT_EQ(guest_render_transaction_execute_pending(&request), 0u);
  s_log.clear();
  gpu_test::clear();
  EXPECT_EQ(guest_render_transaction_abort_before_observation(GUEST_RENDER_OBSERVE_GPUSTAT), 2u);
  EXPECT_EQ(s_log, "restore replay3 ");
  // The drawn candidate has to be captured before the rollback takes the transaction back.
  EXPECT_EQ(gpu_test::calls(), "deferred_candidate_capture(1,2,p) rollback(1,2)");
  EXPECT_EQ(snapshot().state, uint32_t(GUEST_RENDER_TX_FINISHED));
  EXPECT_EQ(snapshot().ending_reason, uint32_t(GUEST_RENDER_OBSERVE_GPUSTAT));
  EXPECT_EQ(guest_render_transaction_seal_deferred_retry(kSerial), 0u);
  GuestRenderTransactionDeferred d;
  guest_render_transaction_deferred_snapshot(&d);
  EXPECT_TRUE(d.valid);
  EXPECT_EQ(d.staged_draws, 2u);
  EXPECT_EQ(g_guest_render_transaction_deferred_active, 1u);
  s_log.clear();
  gpu_test::clear();
  ASSERT_EQ(guest_render_transaction_begin_deferred(kScene, kState, kSerial), 0u);
  EXPECT_EQ(guest_render_transaction_note_run_serial(kSerial + 1), 4u);  // a resumed one keeps its seal
  EXPECT_EQ(guest_render_transaction_present(kScene, kState, kSerial, present), 1u);
  EXPECT_EQ(guest_render_transaction_post_swap_success(), 0u);
  // No draw_semantic and no barrier: the resumed transaction commits what was captured from the
  // first run.
  EXPECT_EQ(gpu_test::calls(), "deferred_transaction_begin(1,2,9,77) commit_validate(1,2,9,p)");
  EXPECT_EQ(s_log, "resume commit material0 material1 material2 ");
  EXPECT_EQ(g_guest_render_transaction_deferred_active, 0u);
}

TEST_F(Transaction, Refusals) {
  stage_first_and_third();
  ASSERT_EQ(guest_render_transaction_execute_pending(&request), 0u);
  // Another serial at present: "vram_serial_changed" and 12.
  EXPECT_EQ(guest_render_transaction_present(kScene, kState, kSerial + 1, present), 12u);
  EXPECT_STREQ(guest_render_transaction_observation_reason_name(snapshot().ending_reason), "vram_serial_changed");
  EXPECT_STREQ(guest_render_transaction_observation_reason_name(21), "unknown");
  // Staging for another visual empties the builder with 11.
  const GpuSemanticDraw d = triangle(0);
  // This id was staged before; getting 0 and not the duplicate code 10 shows that the earlier
  // draws are gone from the builder.
  ASSERT_EQ(guest_render_transaction_stage_exact(kScene, kState, 0x104, &d).result, 0u);
  EXPECT_EQ(guest_render_transaction_stage_exact(kScene, kState + 1, 0x118, &d).result, 11u);
  GuestRenderTransactionPending pending;
  guest_render_transaction_pending_snapshot(&pending);
  EXPECT_EQ(pending.count, 0u);
  // A pending draw for a command not in the list: 9, builder kept.
  ASSERT_EQ(guest_render_transaction_stage_exact(kScene, kState, 0x500, &d).result, 0u);
  // Staging accepts 0x500 because it is given no list; only the run compares the pending ids with
  // the commands.
  EXPECT_EQ(guest_render_transaction_execute_pending(&request), 9u);
  guest_render_transaction_pending_snapshot(&pending);
  EXPECT_EQ(pending.count, 1u);
  // A broken chain and a repeated command draw nothing.
  ASSERT_EQ(guest_render_transaction_stage_exact(kScene, kState, 0x104, &d).result, 0u);
  // The command before this one is 0x104, so the link no longer fits. The answer is 8 although
  // 0x500 is still pending, so the chain is checked before draws are matched to commands.
  commands[1].previous_id = 0x200;
  EXPECT_EQ(guest_render_transaction_execute_pending(&request), 8u);
  commands[1].previous_id = 0x104;
  EXPECT_EQ(guest_render_transaction_stage_exact(kScene, kState, 0x104, &d).result, 10u);
}

// The serial the list's own run reached is what the present must find; the
// renderer still validates the serial its transaction began with. Only a
// run waiting for its present takes one.
TEST_F(Transaction, ThePresentComparesTheSerialTheRunReached) {
  EXPECT_EQ(guest_render_transaction_note_run_serial(kSerial + 3), 4u);  // idle
  stage_first_and_third();
  ASSERT_EQ(guest_render_transaction_execute_pending(&request), 0u);
  // The run's serial is now 9 + 3 = 12, and the present has to name 12 to be accepted.
  EXPECT_EQ(guest_render_transaction_note_run_serial(kSerial + 3), 0u);
  gpu_test::clear();
  EXPECT_EQ(guest_render_transaction_present(kScene, kState, kSerial + 3, present), 1u);
  EXPECT_EQ(gpu_test::calls(), "commit_validate(1,2,9,p)");
  EXPECT_EQ(guest_render_transaction_note_run_serial(kSerial + 4), 4u);  // committed
  EXPECT_EQ(guest_render_transaction_post_swap_success(), 0u);

  stage_first_and_third();
  ASSERT_EQ(guest_render_transaction_execute_pending(&request), 0u);
  EXPECT_EQ(guest_render_transaction_note_run_serial(kSerial + 3), 0u);
  // Noting 12 replaced the 9 of the list, so presenting with 9 is now refused.
  EXPECT_EQ(guest_render_transaction_present(kScene, kState, kSerial, present), 12u);  // the list's serial
  EXPECT_EQ(snapshot().ending_reason, uint32_t(GUEST_RENDER_OBSERVE_VRAM_SERIAL_CHANGED));
}

TEST_F(Transaction, AFailedCheckpointRollbackEndsWithEighteen) {
  stage_first_and_third();
  ASSERT_EQ(guest_render_transaction_execute_pending(&request), 0u);
  s_rollback_ok = false;
  EXPECT_EQ(guest_render_transaction_abort_before_observation(GUEST_RENDER_OBSERVE_GP1), 18u);
  // The rollback failure replaces GP1 as the recorded reason, so the snapshot tells of the failure
  // and not of what set off the abort.
  EXPECT_EQ(snapshot().ending_reason, uint32_t(GUEST_RENDER_OBSERVE_CHECKPOINT_ROLLBACK_FAILURE));
  EXPECT_EQ(snapshot().last_rollback_status, 1u);
}

}  // namespace

// Motion records across threads: the guest thread keeps publishing,
// registering and binding commands and retiring while four workers view
// pinned records, check their bindings, evaluate their own evaluations and
// project with shared endpoints. Every worker's answers equal a
// single-threaded pass over the same pairs, and each worker's vertex cache
// goes with its thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "game/producers/motion/motion_commands.h"
#include "motion_record_fixture.h"

namespace motion_test {
namespace {

constexpr int kWorkers = 4, kPairs = 4, kRounds = 60;
constexpr double kPhases[] = {0.0, 0.25, 0.5, 0.75, 1.0};
constexpr int kPhaseCount = sizeof kPhases / sizeof kPhases[0];

struct Pair {
  od_render_motion_handle previous, current;
  MotionCommand command;
};

// What one pass answers for one pair at one phase.
struct Answer {
  uint8_t valid, evaluated, endpoints_ok;
  int result;
  MotionVertexEndpoints ends[6];
  double phase[6][3], reference[6][3];
};

bool same(const Answer& a, const Answer& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Evaluates the pair at the phase (afresh at the first phase, advanced
// after) and projects through the shared endpoints.
Answer answer(MotionEvaluation* ev, const Pair& p, int phase_index) {
  Answer a;
  std::memset(&a, 0, sizeof a);
  const double phase = kPhases[phase_index];
  a.valid = od_render_motion_binding_valid(&p.command.binding);
  a.evaluated = phase_index == 0 ? od_render_motion_evaluate(ev, phase, p.previous, p.current)
                                 : od_render_motion_advance(ev, phase);
  a.endpoints_ok = od_render_motion_project_endpoints(ev, &p.command, a.ends);
  a.result = od_render_motion_project_shared(ev, &p.command, a.ends, a.phase, a.reference);
  return a;
}

class MotionThreads : public MotionRecords {};

TEST_F(MotionThreads, WorkersAgreeWithOneThreadWhileTheGuestPublishes) {
  std::vector<Pair> pairs;
  for (int i = 0; i < kPairs; ++i) {
    const uint32_t mode = uint32_t(i % 4);
    const uint64_t entity = 0x100 + uint64_t(i);
    Pair p;
    p.previous = publish_held(model(mode, 0.5 * i, entity), 10);
    p.current = publish_held(model(mode, 0.5 * i + 1, entity), 11);
    p.command = quad_command(p.current, model(mode, 0, entity).entry_count - 1, int16_t(20 + 10 * i));
    pairs.push_back(p);
  }

  // The single-threaded pass.
  std::vector<Answer> expected(kPairs * kPhaseCount);
  {
    auto ev = std::make_unique<MotionEvaluation>();
    for (int i = 0; i < kPairs; ++i)
      for (int k = 0; k < kPhaseCount; ++k) {
        expected[i * kPhaseCount + k] = answer(ev.get(), pairs[i], k);
        ASSERT_EQ(expected[i * kPhaseCount + k].result, OD_RENDER_MOTION_PROJECTED) << i << " " << k;
        ASSERT_EQ(expected[i * kPhaseCount + k].valid, 1) << i;
      }
  }

  const uint32_t caches_before = motion_vertex_caches_live();
  std::atomic<bool> stop{false};
  std::atomic<int> mismatches{0}, view_failures{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w)
    workers.emplace_back([&, w] {
      auto ev = std::make_unique<MotionEvaluation>();
      for (int round = 0; round < kRounds; ++round) {
        const int i = (round + w) % kPairs;
        const MotionRecord* record = nullptr;
        if (!od_render_motion_view(&record, pairs[i].current) || !record) view_failures.fetch_add(1);
        for (int k = 0; k < kPhaseCount; ++k)
          if (!same(answer(ev.get(), pairs[i], k), expected[i * kPhaseCount + k])) mismatches.fetch_add(1);
      }
      while (!stop.load()) std::this_thread::yield();
    });

  // The guest thread meanwhile: other entities published frame after
  // frame, a command registered for each and a draw of its packet bound,
  // watched, invalidated and forgotten.
  static const int16_t kQuad[4][3] = {{-30, -30, 0}, {30, -30, 0}, {-30, 30, 0}, {30, 30, 0}};
  int bound = 0;
  for (int round = 0; round < kRounds * 4; ++round) {
    const uint64_t entity = 0x9000 + uint64_t(round % 8);
    const MotionRecord r = model(uint32_t(round % 4), round, entity);
    const MotionScope s = scope(100 + uint64_t(round));
    od_render_motion_handle h{};
    // Workers are running: a failure here must still reach the stop and
    // the joins below.
    if (od_render_motion_publish(&s, &r, &h) != 1) {
      ADD_FAILURE() << "publish refused in round " << round;
      break;
    }
    const uint32_t entry = r.entry_count - 1, packet = 0x40000 + 0x40 * uint32_t(round % 64);
    const MotionCommand c = command(h, entry, kQuad, 4);
    if (od_render_motion_register_command(packet, &c, 0x1000u + uint32_t(round), uint32_t(round)) != 1) {
      ADD_FAILURE() << "registration refused in round " << round;
      break;
    }
    SourceCommitNativeOperation op{};
    op.kind = OD_RENDER_NATIVE_SEMANTIC_DRAW;
    op.semantic = guest_draw(entry_matrix(r, entry), kQuad, 4, 0x1000u + uint32_t(round), uint32_t(round));
    bound += od_render_motion_bind_command(packet, &op);
    od_render_motion_watch(0x10000 + 0x1000 * uint32_t(round % 8), 64, h);
    if (round % 5 == 0) od_render_motion_invalidate_range(0x10000 + 0x1000 * uint32_t(round % 8), 4);
    if (round % 7 == 0) od_render_motion_forget_entity(entity);
  }
  stop.store(true);
  for (auto& t : workers) t.join();

  EXPECT_EQ(bound, kRounds * 4);
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(view_failures.load(), 0);
  EXPECT_EQ(motion_vertex_caches_live(), caches_before);
}

}  // namespace
}  // namespace motion_test

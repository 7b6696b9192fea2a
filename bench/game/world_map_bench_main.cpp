// The main of bench_world_map: every benchmark as usual, then the frame of
// every world producer measured here at its capacity, as the sum of the
// fastest runs of its parts (goal at most 10 ms): the terrain cutover with
// the full anchor cache, the sky, horizon, effects and entity-shadow frame,
// the world models frame at capacity, the actor of 63 parts, the clouds'
// prepare and commit, the trees' and the minimap's cutovers. The line is
// left out when a filter skipped one of the parts or one of them failed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

const char* const kParts[] = {"BM_TerrainCutoverFullCache",    "sky_horizon_effects_shadows_frame",
                              "BM_WorldModelsFrameAtCapacity", "BM_ActorSprites63PartsPrepareAndCommit",
                              "BM_CloudsPrepareCommit",        "BM_TreesCutover",
                              "BM_MinimapCutover"};

class SummingReporter : public benchmark::ConsoleReporter {
 public:
  SummingReporter() : ConsoleReporter(OO_None) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration) continue;
      const std::string name = r.run_name.function_name;
      if (r.error_occurred) {
        failed_.push_back(name);
        continue;
      }
      const double seconds = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
      auto it = fastest_.find(name);
      if (it == fastest_.end() || seconds < it->second) fastest_[name] = seconds;
    }
  }

  // The sum in milliseconds, or a negative value when a part is missing.
  double frame_ms() const {
    double sum = 0;
    for (const char* part : kParts) {
      for (const std::string& f : failed_)
        if (f == part) return -1;
      auto it = fastest_.find(part);
      if (it == fastest_.end()) return -1;
      sum += it->second;
    }
    return sum * 1e3;
  }

 private:
  std::map<std::string, double> fastest_;
  std::vector<std::string> failed_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ms = reporter.frame_ms();
  if (ms >= 0) std::printf("every world producer at its capacity in one frame: %.3f ms (goal at most 10 ms)\n", ms);
  benchmark::Shutdown();
  return 0;
}

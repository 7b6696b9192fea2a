// Input replay, record and evidence rules (see input_rules.h), applied in a
// fixed order so that the first broken rule names the problem.
#include "host/startup/command_line/input_rules.h"

#include <cstdlib>

#include "state/replay/input_replay.h"

namespace {

void abandon_record_at_exit() { input_replay::record_abort(); }

bool fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

}  // namespace

bool host_arm_input_replay(const HostStartupState& s, std::string* error) {
  const bool replay = s.input_replay_path != nullptr;
  const bool record = s.input_record_path != nullptr;
  const bool evidence = s.evidence_path != nullptr;
  if ((replay && !evidence) || (evidence && !replay && !record)) {
    return fail(error, "corvane: --evidence-out requires input replay or recording, and replay requires evidence");
  }
  if (replay && record) return fail(error, "corvane: input replay and input record are mutually exclusive");

  if (record) {
    const bool one_completion_mode = s.record_on_close ? s.record_stop_field == 0 : s.record_stop_field != 0;
    if (s.record_max_vblanks == 0 || s.netplay.enabled || s.headless || !one_completion_mode) {
      return fail(error, "corvane: input record requires one completion mode, a VBlank bound, and local video");
    }
    std::string why;
    const bool started =
        s.record_on_close
            ? input_replay::record_begin_until_close(s.input_record_path, s.record_max_vblanks, &why)
            : input_replay::record_begin(s.input_record_path, s.record_stop_field, s.record_max_vblanks, &why);
    if (!started) return fail(error, "corvane: cannot start input record: " + why);
    std::atexit(abandon_record_at_exit);
  }

  if (replay) {
    std::string why;
    if (!input_replay::load(s.input_replay_path, &why)) {
      return fail(error, "corvane: invalid input replay: " + why);
    }
    if (s.netplay.enabled || s.headless) {
      return fail(error, "corvane: input replay refuses netplay and headless modes");
    }
  }

  if (evidence) g_input_evidence_path = s.evidence_path;
  return true;
}

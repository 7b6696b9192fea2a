// The rules that tie an input replay, an input record and an evidence report
// together, checked once after the command line: a replay needs an evidence
// report, a report needs a replay or a record, a replay and a record exclude
// each other, and a record needs a VBlank bound, local video and exactly one
// completion mode. A record or a replay that passes is armed here.
#pragma once

#include <string>

#include "host/startup/startup_state.h"

// Checks the rules and arms the record or the replay; false with the message
// line (no newline) in error. A started record is abandoned at process exit
// unless it completes first. Publishes the evidence path.
bool host_arm_input_replay(const HostStartupState& state, std::string* error);

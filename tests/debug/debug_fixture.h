// The debug server as the loopback tests use it: started once per process on
// a free port (another one is tried when a bind loses a race), with the test
// thread standing in for the emulation thread: it polls every 100 us while a
// client thread talks to the server.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "debug_client.h"

namespace debug_fixture {

// The listening port, starting the server when it is not listening.
int start_server();

// Guest memory over a zeroed ROM, the CPU record unregistered, and the
// server's run state other cases change cleared: the frame counter, the
// injected input and turbo, the dirty break.
void reset_memory();

// The reply to one request while the test thread polls.
debug_client::Reply serve(const std::string& line, const debug_client::Options& options = {});
// The error reply {"id":id,"ok":false,"error":message} and its newline.
std::string error(int id, const std::string& message);
// How many times what occurs in text.
size_t count_of(const std::string& text, const std::string& what);
// The seq of every {"seq":n ...} entry of a reply, in order.
std::vector<uint64_t> seqs_of(const std::string& reply);

// Polls until done() or the time runs out; the polls made.
int poll_until(const std::function<bool()>& done, int timeout_ms = 10000);

}  // namespace debug_fixture

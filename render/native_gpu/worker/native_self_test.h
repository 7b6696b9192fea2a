// The "native-gpu" worker's self-test, run on its own context before it
// declares itself ready: the draw program builds, a target can be had, and
// every kind of draw the program takes executes without a GL error.
#pragma once

bool native_worker_self_test(void);

// A backend table for tests with all 61 operation slots filled. Every
// operation is logged as text ("draw_line(1,2,3,4,7FFF)", numbers in hex)
// except vram_read, which the GPU calls per pixel; pixel access and
// transfers work on the VRAM image given to init, so uploads and readbacks
// behave. Results of int operations come from answers (0 by default).
//
// The table reaches the front layer as the OpenGL table: the test program
// wraps gl_backend_get, and use() selects it with gr_set_backend(1).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "runtime/gpu/native/gpu_semantic.h"
#include "runtime/gpu/render/gr_backend.h"

namespace gpu_test {

struct Recorder {
  std::vector<std::string> calls;
  // A copy of every semantic draw (immediate and temporal-candidate slots).
  std::vector<GpuSemanticDraw> semantic_draws;
  std::map<std::string, int> answers;
  uint16_t* vram = nullptr;
};

Recorder& recorder();
// All 61 slots filled.
GrBackendOps recording_table();
// Makes table (copied) the OpenGL table and selects it; clears the log.
void use(const GrBackendOps& table);
// The software table again (gr_set_backend(0)); the wrapped OpenGL table
// becomes unavailable.
void use_software();
// The calls logged since the last use() or clear(), joined by " "; clear()
// also forgets the semantic draws.
std::string calls();
void clear();

}  // namespace gpu_test

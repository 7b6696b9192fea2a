// GTE lighting, colour and vector commands. Each is a fixed sequence of five
// shared steps on the working record: the light step (L x vertex), the colour
// matrix step (background colour + LR x IR), the colour modulation (RGBC x IR),
// the depth cue (towards the far colour by IR0) and the colour FIFO push.
// The matrix-vector commands (MVMVA, OP, SQR, GPF, GPL) stand apart.
//
// Every product is formed in 64 bits from the record's 16- and 32-bit
// fields; MAC results keep their low 32 bits. Guest thread only.
#include "runtime/devices/gte/gte_arith.h"
#include "runtime/devices/gte/gte_state.h"

namespace Corvane::GTE {
namespace {

// (R, G, B) of RGBC.
inline int32_t colour(const GTEState* s, int c) { return (s->RGBC >> (8 * c)) & 0xFF; }

void light_step(GTEState* s, const int16_t* v, uint32_t command) {
  int64_t out[3];
  for (int k = 0; k < 3; ++k) {
    const int64_t sum = (int64_t)s->L[k][0] * v[0] + (int64_t)s->L[k][1] * v[1] + (int64_t)s->L[k][2] * v[2];
    check44(s->FLAG, k, sum);
    out[k] = wrap44(sum);
  }
  set_mac_ir(s, out, cmd_shift(command), cmd_ir_floor(command));
}

void colour_matrix_step(GTEState* s, uint32_t command) {
  const int32_t ir1 = s->IR[1], ir2 = s->IR[2], ir3 = s->IR[3];
  int64_t out[3];
  for (int k = 0; k < 3; ++k) out[k] = mac_row(s->FLAG, k, (int64_t)s->BK[k] * 0x1000, s->LR[k], ir1, ir2, ir3);
  set_mac_ir(s, out, cmd_shift(command), cmd_ir_floor(command));
}

void colour_modulation_step(GTEState* s, uint32_t command) {
  int64_t out[3];
  for (int k = 0; k < 3; ++k) out[k] = ((int64_t)colour(s, k) * s->IR[k + 1]) << 4;
  set_mac_ir(s, out, cmd_shift(command), cmd_ir_floor(command));
}

// MAC = P + (FC - P) * IR0, the difference limited to 16 bits whatever lm is.
// The difference passes through MAC as the console's does: its overflow
// flags come from the 44-bit sum, its saturation from the 32 bits MAC keeps
// (with sf = 0 a difference past 2^31 changes sign there).
void depth_cue_step(GTEState* s, const int64_t* p, uint32_t command) {
  const int shift = cmd_shift(command);
  int64_t out[3];
  for (int k = 0; k < 3; ++k) {
    const int64_t t = (int64_t)s->FC[k] * 0x1000 - p[k];
    check44(s->FLAG, k, t);
    const int64_t tk = clamp_ir(s->FLAG, k, (int32_t)(wrap44(t) >> shift), -0x8000);
    out[k] = wrap44(p[k] + tk * s->IR[0]);
  }
  set_mac_ir(s, out, shift, cmd_ir_floor(command));
}

// The depth cue from P, then the colour push.
void cue_and_push(GTEState* s, const int64_t* p, uint32_t command) {
  depth_cue_step(s, p, command);
  push_colour(s);
}

// The same for a lit colour: P = (R, G, B) x IR x 16.
void cue_lit_colour(GTEState* s, uint32_t command) {
  int64_t p[3];
  for (int k = 0; k < 3; ++k) p[k] = ((int64_t)colour(s, k) * s->IR[k + 1]) << 4;
  cue_and_push(s, p, command);
}

// The same for a stored colour: P = (R, G, B) x 0x10000.
void cue_stored_colour(GTEState* s, uint32_t rgb, uint32_t command) {
  int64_t p[3];
  for (int k = 0; k < 3; ++k) p[k] = (int64_t)((rgb >> (8 * k)) & 0xFF) << 16;
  cue_and_push(s, p, command);
}

template <void (*One)(GTEState*, const int16_t*, uint32_t)>
inline void three_vertices(GTEState* s, uint32_t command) {
  for (int i = 0; i < 3; ++i) One(s, s->V[i], command);
}

// The complete-command bracket around a dispatcher step.
template <typename F>
inline void whole(GTEState* s, F step) {
  s->FLAG = 0;
  step();
  flag_summarise(s);
}

}  // namespace

void gte_ncs_internal(GTEState* s, const int16_t* v, uint32_t command) {
  light_step(s, v, command);
  colour_matrix_step(s, command);
  push_colour(s);
}

void gte_nccs_internal(GTEState* s, const int16_t* v, uint32_t command) {
  light_step(s, v, command);
  colour_matrix_step(s, command);
  colour_modulation_step(s, command);
  push_colour(s);
}

void gte_ncds_internal(GTEState* s, const int16_t* v, uint32_t command) {
  light_step(s, v, command);
  colour_matrix_step(s, command);
  cue_lit_colour(s, command);
}

void gte_ncs(GTEState* s, uint32_t command) { whole(s, [&] { gte_ncs_internal(s, s->V[0], command); }); }
void gte_nct(GTEState* s, uint32_t command) { whole(s, [&] { three_vertices<gte_ncs_internal>(s, command); }); }
void gte_nccs(GTEState* s, uint32_t command) { whole(s, [&] { gte_nccs_internal(s, s->V[0], command); }); }
void gte_ncct(GTEState* s, uint32_t command) { three_vertices<gte_nccs_internal>(s, command); }
void gte_ncds(GTEState* s, uint32_t command) { whole(s, [&] { gte_ncds_internal(s, s->V[0], command); }); }
void gte_ncdt(GTEState* s, uint32_t command) { three_vertices<gte_ncds_internal>(s, command); }

void gte_cc(GTEState* s, uint32_t command) {
  colour_matrix_step(s, command);
  colour_modulation_step(s, command);
  push_colour(s);
}

void gte_cdp(GTEState* s, uint32_t command) {
  colour_matrix_step(s, command);
  cue_lit_colour(s, command);
}

void gte_dpcs(GTEState* s, uint32_t command) { whole(s, [&] { cue_stored_colour(s, s->RGBC, command); }); }

// Three rounds on the FIFO: each push moves it, so every round reads the
// next colour the command found, and the results end up in order.
void gte_dpct(GTEState* s, uint32_t command) {
  for (int i = 0; i < 3; ++i) cue_stored_colour(s, s->RGB[0], command);
}

void gte_dpcl(GTEState* s, uint32_t command) { cue_lit_colour(s, command); }

void gte_intpl(GTEState* s, uint32_t command) {
  whole(s, [&] {
    int64_t p[3];
    for (int k = 0; k < 3; ++k) p[k] = (int64_t)s->IR[k + 1] << 12;
    cue_and_push(s, p, command);
  });
}

void gte_mvmva(GTEState* s, uint32_t command) {
  const int shift = cmd_shift(command);
  // Inputs first: the vector may be IR, which the results overwrite.
  int16_t vec[3];
  const uint32_t vsel = cmd_v(command);
  for (int i = 0; i < 3; ++i) vec[i] = vsel == 3 ? s->IR[i + 1] : s->V[vsel][i];

  int16_t fixed[3][3];
  const int16_t (*m)[3];
  switch (cmd_mx(command)) {
    case 0: m = s->RT; break;
    case 1: m = s->L; break;
    case 2: m = s->LR; break;
    default: {
      const int16_t r = (int16_t)(colour(s, 0) << 4);
      const int16_t row0[3] = {(int16_t)-r, r, s->IR[0]};
      for (int c = 0; c < 3; ++c) {
        fixed[0][c] = row0[c];
        fixed[1][c] = s->RT[0][2];
        fixed[2][c] = s->RT[1][1];
      }
      m = fixed;
      break;
    }
  }
  static const int32_t kZero[3] = {0, 0, 0};
  const uint32_t cv = cmd_cv(command);
  const int32_t* t = cv == 0 ? s->TR : cv == 1 ? s->BK : cv == 2 ? s->FC : kZero;

  int64_t out[3];
  for (int k = 0; k < 3; ++k) {
    const int64_t base = (int64_t)t[k] * 0x1000;
    if (cv == 2) {
      // The far colour and the first column only raise flags.
      const int64_t f = base + (int64_t)m[k][0] * vec[0];
      check44(s->FLAG, k, f);
      const int64_t fs = wrap44(f) >> shift;
      if (fs < -0x8000 || fs > 0x7FFF) s->FLAG |= kFlagIr(k);
      const int64_t sum = (int64_t)m[k][1] * vec[1] + (int64_t)m[k][2] * vec[2];
      check44(s->FLAG, k, sum);
      out[k] = wrap44(sum);
    } else {
      out[k] = mac_row(s->FLAG, k, base, m[k], vec[0], vec[1], vec[2]);
    }
  }
  set_mac_ir(s, out, shift, cmd_ir_floor(command));
}

void gte_op(GTEState* s, uint32_t command) {
  const int64_t d1 = s->RT[0][0], d2 = s->RT[1][1], d3 = s->RT[2][2];
  const int64_t ir1 = s->IR[1], ir2 = s->IR[2], ir3 = s->IR[3];
  const int64_t out[3] = {d2 * ir3 - d3 * ir2, d3 * ir1 - d1 * ir3, d1 * ir2 - d2 * ir1};
  set_mac_ir(s, out, cmd_shift(command), cmd_ir_floor(command));
}

void gte_sqr(GTEState* s, uint32_t command) {
  int64_t out[3];
  for (int k = 0; k < 3; ++k) out[k] = (int64_t)s->IR[k + 1] * s->IR[k + 1];
  set_mac_ir(s, out, cmd_shift(command), cmd_ir_floor(command));
}

void gte_gpf(GTEState* s, uint32_t command) {
  int64_t out[3];
  for (int k = 0; k < 3; ++k) out[k] = (int64_t)s->IR[0] * s->IR[k + 1];
  set_mac_ir(s, out, cmd_shift(command), cmd_ir_floor(command));
  push_colour(s);
}

void gte_gpl(GTEState* s, uint32_t command) {
  const int shift = cmd_shift(command);
  const int32_t floor = cmd_ir_floor(command);
  for (int k = 0; k < 3; ++k) {
    s->MAC[k + 1] = (int32_t)((uint32_t)s->MAC[k + 1] + (uint32_t)(((int64_t)s->IR[0] * s->IR[k + 1]) >> shift));
    s->IR[k + 1] = clamp_ir(s->FLAG, k, s->MAC[k + 1], floor);
  }
  push_colour(s);
}

}  // namespace Corvane::GTE

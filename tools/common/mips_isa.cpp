// Decoding follows the R3000's opcode map: the primary opcode in bits 31..26,
// SPECIAL functions in bits 5..0, REGIMM in bits 20..16 and the coprocessor
// sub-operations in bits 25..21.
#include "tools/common/mips_isa.h"

namespace tools {

const char* mips1_reject_reason(uint32_t w) {
  const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, funct = w & 63;
  switch (op) {
    case 0x00:  // SPECIAL
      switch (funct) {
        case 0x00: case 0x02: case 0x03: case 0x04: case 0x06: case 0x07:  // shifts
        case 0x08: case 0x09:                                              // JR, JALR
        case 0x0C: case 0x0D:                                              // SYSCALL, BREAK
        case 0x10: case 0x11: case 0x12: case 0x13:                        // MFHI..MTLO
        case 0x18: case 0x19: case 0x1A: case 0x1B:                        // MULT..DIVU
        case 0x20: case 0x21: case 0x22: case 0x23:                        // ADD..SUBU
        case 0x24: case 0x25: case 0x26: case 0x27:                        // AND..NOR
        case 0x2A: case 0x2B:                                              // SLT, SLTU
          return nullptr;
        default:
          return "SPECIAL function outside MIPS I";
      }
    case 0x01:  // REGIMM
      return (rt == 0x00 || rt == 0x01 || rt == 0x10 || rt == 0x11) ? nullptr : "REGIMM outside MIPS I";
    case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x07:  // J..BGTZ
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x0E: case 0x0F:
      return nullptr;
    case 0x10:  // COP0
      if (rs == 0x00 || rs == 0x04) return nullptr;              // MFC0, MTC0
      if (rs == 0x10 && funct == 0x10) return nullptr;           // RFE
      return "COP0 operation the R3000 lacks";
    case 0x12:  // COP2
      if (rs == 0x00 || rs == 0x02 || rs == 0x04 || rs == 0x06) return nullptr;  // MFC2 CFC2 MTC2 CTC2
      if (rs & 0x10) return nullptr;                                              // geometry command
      return "COP2 operation the R3000 lacks";
    case 0x11: case 0x31: case 0x39:
      return "floating point";
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26:  // loads
    case 0x28: case 0x29: case 0x2A: case 0x2B: case 0x2E:                        // stores
    case 0x32: case 0x3A:                                                          // LWC2, SWC2
      return nullptr;
    default:
      return "opcode outside MIPS I";
  }
}

}  // namespace tools

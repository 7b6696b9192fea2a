// The CD sector code tables: the EDC CRC table and the two GF(2^8) tables of
// the P and Q Reed-Solomon parity. Built once, on the first call, whatever
// the thread; they last for the life of the process.
#pragma once

#include <cstdint>

struct OrvandaleCdEccTables {
  uint32_t edc[256];        // CRC-32, reflected polynomial 0xD8018001, no inversion
  uint8_t ecc_forward[256]; // f[i] = i * x in GF(2^8) over x^8 + x^4 + x^3 + x^2 + 1
  uint8_t ecc_backward[256];// b[i XOR f[i]] = i
};

// Builds the tables on the first call (a function-local static, so a first
// use from several threads at once builds them once) and returns them.
const OrvandaleCdEccTables& orvandale_cd_ecc_tables_init();

// The guest symbol table that native mods look names up in: generated with
// the translated code, it names every translated function the ELF names.
#pragma once

#include <string>
#include <vector>

#include "tools/translator/glue.h"

namespace xlate {

struct SymbolRow {
  std::string name;
  uint32_t address = 0;   // KSEG0
  uint32_t identity = 0;  // index into the identities
};

struct SymbolIdentity {
  uint32_t address = 0, length = 0;  // the bytes the identity covers
  Digest digest{};
};

struct SymbolTable {
  std::vector<SymbolRow> rows;  // sorted by name (strcmp), then address
  std::vector<SymbolIdentity> identities;
};

// Four rows per named function: Name, func_ADDR, and both under
// "resident/" (main executable) or "<overlay>-overlay/" (an overlay). A
// main-executable function is identified by its first 16 bytes, an overlay
// function by its whole body.
SymbolTable symbol_table(const GameInfo& g);
// C++ of the table and of the static initialiser that installs it.
std::string symbol_table_source(const SymbolTable& t);

}  // namespace xlate

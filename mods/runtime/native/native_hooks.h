// Native mod hooks: function hooks with their chain, partial hooks over a
// range of guest code, guest calls from a hook, and the guest symbol table
// modules resolve names against. The execution core calls the entry points
// that mod_runtime.h declares; everything runs on the guest's thread.
#pragma once

#include <stdint.h>

#include <string_view>

#include "mods/runtime/mod_runtime.h"
#include "mods/runtime/native/psx_native_mod.h"
#include "runtime/core/code_range.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

// What identifies a function's code: the bytes of its ranges hash to the
// SHA-256 digest; a parent tells apart images that share the function.
struct PsxNativeCodeIdentity {
  const PsxCodeRange* ranges;
  uint32_t range_count;
  const uint8_t* digest;  // 32 bytes
  const PsxNativeCodeIdentity* parent;
};

// One row of the guest symbol table (rows sorted by name, strcmp).
struct DurOdiNativeSymbol {
  const char* name;
  uint32_t address;  // KSEG0, word-aligned
  const PsxNativeCodeIdentity* identity;
};

using PsxNativeIdentityValidator = int (*)(const PsxNativeCodeIdentity*);

// Continues a function hook's chain: 1 when the later hooks or the guest
// function ran and returned, 0 when refused or the call bailed.
PSX_API int mod_native_continue_chain(void* host, PsxNativeRegs* regs);
// Installs the symbol table (not copied: the rows must stay valid); rows out
// of order or malformed clear it instead.
PSX_API void mod_native_register_symbols(const DurOdiNativeSymbol* rows, uint32_t count,
                                         PsxNativeIdentityValidator validator);

namespace CorvaneV4 {

struct NativeHookBinding;
struct NativeHookChain;

// One hook invocation, on the stack; `host` of the records handed to hooks.
struct NativeHookFrame {
  PsxCpuContext* ctx;
  PsxNativeRegs* regs;
  NativeHookChain* chain;   // null for a partial hook
  uint32_t return_address;  // where guest calls from the hook return
  bool bailed;
};

struct NativeSymbolLookup {
  const DurOdiNativeSymbol* row = nullptr;  // null for a plain address
  uint32_t address = 0;
  uint32_t offset = 0;
  int status = 0;  // 1 found, 0 none or invalid, -1 ambiguous
};

// "0x" with hex digits or decimal digits, the whole text, at most 0xFFFFFFFF.
bool mod_parse_u32(std::string_view text, uint32_t& value);
// A name, a name+offset or a plain address.
NativeSymbolLookup mod_native_lookup_symbol(const char* text);

}  // namespace CorvaneV4

// Members of one JSON object appended to a text block, each preceded by a
// comma but the first of its object: the long member lists of the native
// diagnostics are written one call a member.
#pragma once

#include <stdint.h>

#include "debug/commands/text_block.h"

struct DebugJsonMembers {
  DebugTextBlock& t;
  bool first = true;
  void sep() {
    if (!first) t.add(",");
    first = false;
  }
  void u(const char* name, uint64_t v) {
    sep();
    t.add("\"%s\":%llu", name, static_cast<unsigned long long>(v));
  }
  void i(const char* name, int64_t v) {
    sep();
    t.add("\"%s\":%lld", name, static_cast<long long>(v));
  }
  void hex32(const char* name, uint32_t v) {
    sep();
    t.add("\"%s\":\"0x%08X\"", name, v);
  }
  void hex64(const char* name, uint64_t v) {
    sep();
    t.add("\"%s\":\"0x%llX\"", name, static_cast<unsigned long long>(v));
  }
  void flag(const char* name, uint64_t v) {
    sep();
    t.add("\"%s\":%s", name, v ? "true" : "false");
  }
  void text(const char* name, const char* v) {
    sep();
    t.add("\"%s\":\"%s\"", name, v);
  }
  void array(const char* name, const uint64_t* v, int n) {
    sep();
    t.add("\"%s\":[", name);
    for (int k = 0; k < n; ++k) t.add(k ? ",%llu" : "%llu", static_cast<unsigned long long>(v[k]));
    t.add("]");
  }
  // An object member: fill adds its members, then it is closed.
  template <typename Fill>
  void object(const char* name, Fill fill) {
    sep();
    t.add("\"%s\":{", name);
    DebugJsonMembers inner{t};
    fill(inner);
    t.add("}");
  }
};

// The world model repository's module state and the helpers its files
// share. C++ only; guest thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "game/producers/world_models/world_model_template.h"

namespace world_model_repository {

constexpr uint32_t kPacketPointer = 0x80059424u;  // the game's current packet pointer
constexpr uint32_t kDescriptors = 0x8004FE50u;    // 17 descriptors of 40 bytes
constexpr uint32_t kColourSlots = 16384;
constexpr uint32_t kMaxSuccesses = 16384;
constexpr uint32_t kMaxCopies = 64;

struct ColourWrite {
  uint64_t serial;
  const PsxCpuContext* context;
  uint32_t header, packet_pointer, address, value;
  uint8_t used, valid;
};

struct Success {
  uint64_t serial;
  const PsxCpuContext* context;
  uint32_t header, packet, handler;
  uint8_t type, valid;
};

struct Initializer {
  bool active = false, has_state = false;
  uint64_t serial = 0, token = 0;
  const PsxCpuContext* context = nullptr;
  uint32_t header = 0, area = 0, size = 0, ra = 0, sp = 0, a2 = 0;
  uint32_t successes = 0;
  uint32_t colour_notes = 0;  // records of this serial
};

struct Copy {
  bool active = false;
  uint32_t length = 0;
  const PsxCpuContext* context = nullptr;
  uint32_t destination = 0, source = 0;
};

struct CompletedCopy {
  uint32_t destination, source, length;
};

struct State {
  std::vector<WorldModelRepositoryTemplate> templates = std::vector<WorldModelRepositoryTemplate>(OD_WORLD_MODEL_TEMPLATE_SLOTS);
  uint32_t generation = 1;
  std::vector<ColourWrite> colours = std::vector<ColourWrite>(kColourSlots);
  std::vector<Success> successes = std::vector<Success>(kMaxSuccesses);
  Initializer initializer;
  uint64_t next_serial = 1;
  Copy copy;
  CompletedCopy completed[kMaxCopies] = {};
  WorldModelRepositorySnapshot snapshot{};
  uint32_t read_failure = 0;
};

State& state();

inline uint32_t physical(uint32_t a) { return a & 0x1FFFFFFFu; }
inline void count(uint64_t& counter) {
  if (counter != ~uint64_t{0}) ++counter;
}
inline bool complete(const WorldModelRepositoryServices* s) {
  return s && s->token && s->readable && s->stack_check && s->abort_query && s->abort_notice;
}
inline bool loads(const PsxCpuContext* ctx) { return ctx && ctx->load32 && ctx->load16 && ctx->load8; }

// The slot a look for the address (physical, word aligned) starts at.
uint32_t first_slot(uint32_t address);
// The slot holding the address (physical, word aligned), or with allocate
// the slot a new template of it goes to; null when there is none.
WorldModelRepositoryTemplate* template_slot(uint32_t address, bool allocate);
void invalidate_all();

}  // namespace world_model_repository

// A small world map model in guest RAM and the game's routines around it,
// played through the world model repository's hooks: the packet
// initializer (entry, the GTE's colour stores, each handler's success, the
// return) and the packet copy routine. Shared by the world model
// repository's and the world models' tests.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "game/producers/world_models/world_model_repository.h"

namespace world_model_test {

constexpr uint32_t kHeader = 0x80060000;
constexpr uint32_t kGroups = 0x80060100;
constexpr uint32_t kSource = 0x80064000;
constexpr uint32_t kArea = 0x80070000;
constexpr uint32_t kPacketPointer = 0x80059424;
constexpr uint32_t kCaller = 0x800211BC;
constexpr uint32_t kCopyCaller = 0x80084778;
constexpr uint32_t kStack = 0x801FFF00;
constexpr uint64_t kToken = 0x70CE;

struct Group {
  uint8_t type;
  uint16_t count;
};

// One packet the test's initializer wrote.
struct Packet {
  uint32_t address, source;
  uint8_t type;
  std::vector<uint32_t> words;
};

// The 2 MiB the world lives in: the console's RAM for a test that sends
// its packets to the GPU, or (null, the default) the world's own.
void use_ram(uint8_t* ram);
void poke32(uint32_t address, uint32_t value);
void poke16(uint32_t address, uint16_t value);
uint32_t peek32(uint32_t address);

struct World {
  std::vector<Group> groups = {{1, 2}, {3, 1}, {13, 2}};
  uint32_t a2 = 1;  // lit
  uint32_t caller = kCaller;
  PsxCpuContext ctx{};
  WorldModelRepositoryServices services{};
  std::vector<Packet> packets;
  uint32_t area_size = 0;
  bool store_colours = true;  // the guest's GTE colour stores are observed
  bool abort = false;
  int abort_notices = 0;

  World();
  // Makes this record the one the services call back (after a copy).
  void bind();
  // The game's descriptors, the model header, its groups and source data
  // (with material words between primitives).
  void write_model();
  // Plays one call of the initializer; hooks lets a test change the guest's
  // behaviour before the return.
  void run_initializer(const std::function<void(World&)>& before_return = nullptr);
  // Plays the copy routine from source to destination.
  void run_copy(uint32_t destination, uint32_t source, uint32_t length);
  uint32_t packet_end() const;
};

}  // namespace world_model_test

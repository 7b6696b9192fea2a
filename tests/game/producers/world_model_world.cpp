/*
 * Plays the guest's side of the world model routines over a 2 MB RAM buffer. write_model lays out
 * the descriptors, groups, sources and header and lists the packets expected from them;
 * run_initializer and run_copy then set registers, move the bytes and call the repository's hooks
 * in guest order. The RAM and the bound world are globals shared by all worlds, so constructing
 * one wipes the memory of the others.
 */
#include "world_model_world.h"

#include <cstring>

#include "game/producers/world_models/world_model_template.h"

namespace world_model_test {
namespace {

constexpr size_t kRamSize = 0x200000;
std::vector<uint8_t> g_own(kRamSize);
uint8_t* g_ram = g_own.data();
// The service callbacks receive no world, so they reach the current one through this.
World* g_world = nullptr;

uint32_t load32(uint32_t a) { return peek32(a); }
uint32_t load16(uint32_t a) {
  uint16_t v;
  std::memcpy(&v, &g_ram[a & 0x1FFFFE], 2);
  return v;
}
uint32_t load8(uint32_t a) { return g_ram[a & 0x1FFFFF]; }

bool readable(uint32_t address, uint32_t length, uint32_t alignment, uint32_t) {
  // The sum is 64 bits wide so that a huge length cannot wrap past the check. Unlike the peeks,
  // which fold an address into RAM, this rejects a range ending beyond it.
  return alignment && address % alignment == 0 && (address & 0x1FFFFFFF) + uint64_t{length} <= kRamSize;
}
bool token(uint64_t* out) {
  *out = kToken;
  return true;
}

// The colour store sites and the registers holding the stored addresses.
constexpr uint32_t kSingleSite = 0x8004A1AC, kTripleSite = 0x8004A1E8;

}  // namespace

// Null goes back to the own buffer. A given one must hold kRamSize bytes, since the World
// constructor clears that much.
void use_ram(uint8_t* ram) { g_ram = ram ? ram : g_own.data(); }

void poke32(uint32_t a, uint32_t v) { std::memcpy(&g_ram[a & 0x1FFFFC], &v, 4); }
void poke16(uint32_t a, uint16_t v) { std::memcpy(&g_ram[a & 0x1FFFFE], &v, 2); }
uint32_t peek32(uint32_t a) {
  uint32_t v;
  std::memcpy(&v, &g_ram[a & 0x1FFFFC], 4);
  return v;
}

World::World() {
  std::fill(g_ram, g_ram + kRamSize, 0);
  bind();
  ctx.load32 = load32;
  ctx.load16 = load16;
  ctx.load8 = load8;
  services = {token, readable, [](uint32_t sp) { return sp != 0; }, [] { return g_world->abort; },
              [] { ++g_world->abort_notices; }};
}

void World::bind() { g_world = this; }

void World::write_model() {
  for (uint32_t t = 0; t < OD_WORLD_MODEL_PRIMITIVE_TYPES; ++t) {
    const WorldModelPrimitiveType& k = od_world_model_primitive_types[t];
    // Descriptors are 40 bytes apart: type 2 lies at 0x8004FEA0.
    const uint32_t d = 0x8004FE50 + 40 * t;
    poke32(d + 24, k.handler);
    poke32(d + 28, 8);
    poke32(d + 32, k.stride);
    poke32(d + 36, k.packet_size);
  }
  packets.clear();
  uint32_t group = kGroups, source = kSource, packet = kArea;
  for (size_t g = 0; g < groups.size(); ++g) {
    const WorldModelPrimitiveType& k = od_world_model_primitive_types[groups[g].type];
    poke32(group, groups[g].type);
    poke16(group + 2, groups[g].count);
    if (g == 1) {  // material words the walk skips
      poke32(source, 0xC4000010);
      poke32(source + 4, 0xC8000020);
      source += 8;
    }
    for (uint16_t p = 0; p < groups[g].count; ++p) {
      for (uint32_t i = 0; i < k.stride; i += 4) poke32(source + i, 0x01000000 + source + i);
      Packet out{packet, source, groups[g].type, {}};
      for (uint32_t w = 0; w < k.packet_size / 4; ++w)
        out.words.push_back(w == 0 ? uint32_t(k.tag_length) << 24 : 0x20000000u + (packet & 0xFFFF) * 16 + w);
      packets.push_back(out);
      source += k.stride;
      packet += k.packet_size;
    }
    // A group is 4 bytes plus 8 per primitive, so two primitives take 20.
    group += 4 + 8 * groups[g].count;
  }
  area_size = packet - kArea;
  poke16(kHeader + 6, uint16_t(groups.size()));
  poke32(kHeader + 16, kGroups);
  poke32(kHeader + 20, kSource);
  poke32(kHeader + 52, area_size);
}

uint32_t World::packet_end() const { return kArea + area_size; }

void World::run_initializer(const std::function<void(World&)>& before_return) {
  ctx.gpr[4] = kHeader;
  ctx.gpr[5] = kArea;
  ctx.gpr[6] = a2;
  ctx.gpr[29] = kStack;
  ctx.gpr[31] = caller;
  od_render_world_model_repository_initializer_begin(&ctx, true, &services);
  for (const Packet& p : packets) {
    const WorldModelPrimitiveType& k = od_world_model_primitive_types[p.type];
    // Set before the packet's hooks run, so they see the pointer at the current packet.
    poke32(kPacketPointer, p.address);
    for (size_t w = 0; w < p.words.size(); ++w) poke32(p.address + 4 * uint32_t(w), p.words[w]);
    // Bit w stands for word w. Types coloured only when lit store no colours if a2 is 0.
    const uint16_t mask = k.colour_when_lit && a2 == 0 ? 0 : k.colour_words;
    std::vector<uint32_t> colour;
    for (uint32_t w = 0; w < p.words.size(); ++w)
      if ((mask >> w) & 1) colour.push_back(p.address + 4 * w);
    // The GTE stores its colour registers; their code byte is not the packet's.
    auto gte = [&](uint32_t reg, uint32_t address) {
      ctx.gte_data[reg] = 0x30000000u | (peek32(address) & 0xFFFFFF);
    };
    if (!store_colours) colour.clear();
    // One colour goes through register 22 and three through 20 to 22, each with its own site and
    // address registers. Other counts report no store.
    if (colour.size() == 1) {
      gte(22, colour[0]);
      ctx.gpr[5] = colour[0];
      od_render_world_model_repository_observe_color_writes(&ctx, kSingleSite, &services);
    } else if (colour.size() == 3) {
      for (int i = 0; i < 3; ++i) gte(20 + i, colour[i]), ctx.gpr[7 + i] = colour[i];
      od_render_world_model_repository_observe_color_writes(&ctx, kTripleSite, &services);
    }
    ctx.gpr[2] = 1;
    ctx.gpr[17] = 0x8004FE50 + 40 * p.type;
    ctx.gpr[19] = k.handler;
    od_render_world_model_repository_observe_initializer_success(&ctx);
  }
  // Left at the area's end before the callback, which may then move it.
  poke32(kPacketPointer, packet_end());
  ctx.gpr[29] = kStack;
  ctx.gpr[31] = caller;
  if (before_return) before_return(*this);
  od_render_world_model_repository_initializer_finish(&ctx, &services);
}

void World::run_copy(uint32_t destination, uint32_t source, uint32_t length) {
  ctx.gpr[4] = destination;
  ctx.gpr[5] = source;
  ctx.gpr[6] = length;
  ctx.gpr[31] = kCopyCaller;
  // Called while the registers still hold the copy's arguments and no byte has moved.
  od_render_world_model_repository_begin_packet_copy(&ctx, true, &services);
  // Works on the buffer directly, so neither range may run past the end of RAM.
  std::memmove(&g_ram[destination & 0x1FFFFF], &g_ram[source & 0x1FFFFF], length);
  ctx.gpr[2] = destination;
  // The registers end as after a finished loop: both addresses advanced by the length, nothing
  // left to copy.
  ctx.gpr[4] = destination + length;
  ctx.gpr[5] = source + length;
  ctx.gpr[6] = 0;
  od_render_world_model_repository_finish_packet_copy(&ctx, true, &services);
}

}  // namespace world_model_test

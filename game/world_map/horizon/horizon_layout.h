// The world map horizon's guest layout: the routine at 0x80073B04 draws two
// textured quads between a texture-window packet and its reset, scrolling
// the texture with the camera heading.
#pragma once

#include <cstdint>

namespace world_horizon {

constexpr uint32_t kRoutine = 0x80073B04u;       // addiu sp, sp, -64
constexpr uint32_t kEpilogue = 0x80073E0Cu;      // lw ra, 0x3C(sp)
constexpr uint32_t kCaller = 0x80071B58u;
constexpr uint32_t kCallerLow = 0x71B58u;
constexpr uint32_t kFrame = 64;

constexpr uint32_t kHeading = 0x8009BD3Au;
constexpr uint32_t kSineTable = 0x800523F0u;
constexpr uint32_t kCameraMatrix = 0x8009C808u;
constexpr uint32_t kVertices = 0x8009A300u;
constexpr uint32_t kFogMode = 0x8009D7CCu;
constexpr uint32_t kDepthShift = 0x80050100u;
constexpr uint32_t kPacketBuffer = 0x8009D7F0u;
constexpr uint32_t kPackets = 0x8009C744u;       // quad q, buffer b at + 80 q + 40 b
constexpr uint32_t kPacketStride = 80, kBufferStride = 40;
constexpr uint32_t kWindowPacket = 0x8009D3D8u, kResetPacket = 0x8009D3E4u;
constexpr uint32_t kWindowWord = 0xE2000010u, kResetWord = 0xE2000000u;
constexpr uint32_t kModeSize = 2, kQuadSize = 9;
constexpr uint32_t kWorkRecord = 0x8009BE3Cu, kWorkRecordMax = 0xFFFFFF8Fu, kOrderingBaseOffset = 112;
constexpr uint32_t kMaxOrderingIndex = 4095;

constexpr uint32_t kReadBudget = 29;

constexpr int16_t kFixedVertices[8][3] = {
    {-4096, -896, 4032}, {0, -896, 4032}, {-4096, -640, 4032}, {0, -640, 4032},
    {0, -896, 4032},     {4096, -896, 4032}, {0, -640, 4032},  {4096, -640, 4032},
};

// The packet's fixed words: colour and code, CLUT and page halves.
constexpr uint32_t kColourWord = 0x2E303030u;
constexpr uint8_t kGrey = 48;
constexpr uint16_t kClut = 0x7F91, kPage = 0x003E;
constexpr uint32_t kIdentityTag = 0x61000000u;

}  // namespace world_horizon

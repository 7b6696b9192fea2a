// The world map clouds' guest layout: the routine at 0x80086798 (called
// from 0x80071B68, epilogue 0x800876DC) moves the 80 clouds by their drift
// steps, projects them, picks a level of detail per cloud and writes up to
// 288 FT4 packets into one of two buffers, linked into a 1,024-entry
// ordering table; two scratchpad words count what it wrote.
#pragma once

#include <cstdint>

namespace world_clouds {

constexpr uint32_t kEntry = 0x80086798u;
constexpr uint32_t kEpilogue = 0x800876DCu, kEpilogueWord = 0x8FBF004Cu;
constexpr uint32_t kAnchorSite = 0x80086E3Cu;
constexpr uint32_t kCaller = 0x80071B68u;
constexpr uint32_t kCallers[4] = {0x80071B68u, 0x80076B1Cu, 0x80077A4Cu, 0x80078A48u};
constexpr uint32_t kFrame = 80, kSavedReturn = 76;

// Inputs.
constexpr uint32_t kPositionsPointer = 0x8009D150u;  // 80 x 16 bytes
constexpr uint32_t kStepsPointer = 0x8009CEB4u;      // 80 x 8 bytes
constexpr uint32_t kCameraMatrix = 0x8009C808u, kCloudMatrix = 0x8009A180u;
constexpr uint32_t kFarTemplate = 0x8009AD50u, kMiddleTemplate = 0x8009ADB0u;
constexpr uint32_t kUvBases = 0x8009AD40u;
constexpr uint32_t kAngleA = 0x8009BD38u, kAngleB = 0x8009BD3Au, kOffsetP = 0x8009BD40u, kOffsetQ = 0x8009BD44u;
constexpr uint32_t kSineTable = 0x800523F0u;
constexpr uint32_t kCameraX = 0x8009BE28u, kCameraZ = 0x8009BE30u;
constexpr uint32_t kProjectionMode = 0x8009D7CCu;
constexpr uint32_t kRendererPointer = 0x8009CD40u, kRenderer = 0x80086700u;
constexpr uint32_t kPacketBuffer = 0x8009D7F0u, kPacketBuffers = 0x8009D7F8u;
constexpr uint32_t kFrameRecord = 0x8009BE3Cu, kOrderingBaseOffset = 112;
constexpr uint32_t kPadPackets = 0x1F8002F0u, kPadQuads = 0x1F8002F4u;
constexpr uint32_t kPadAnchorFlag = 0x1F8002D4u, kPadAnchorView = 0x1F800284u;

constexpr uint32_t kClouds = 80, kPositionBytes = 16, kStepBytes = 8;
constexpr uint32_t kReadBudget = 635;
constexpr uint32_t kWrap = 1u << 25;
constexpr uint32_t kRecords = 288, kAnchors = 3840, kRecordLimit = 240;
constexpr uint32_t kPacketBytes = 40, kBufferBytes = kRecords * kPacketBytes;  // 11,520
constexpr uint32_t kOrderingEntries = 1024;

constexpr uint16_t kUvPattern[8] = {0, 64, 128, 0, 192, 16384, 16448, 0};

// The packets.
constexpr uint32_t kColourCode = 0x2E262626u;
constexpr uint16_t kPage = 0x003F, kClut = 0x7F93;
constexpr uint32_t kNativeKey = 0x62000000u;

// Levels of detail by the anchor's depth.
constexpr uint32_t kNearLimit = 1025, kFarFrom = 1408;
constexpr uint32_t kFarReach = 3328, kFarDrawn = 2816;
constexpr uint32_t kNearError = 0x7F85E000u;

}  // namespace world_clouds

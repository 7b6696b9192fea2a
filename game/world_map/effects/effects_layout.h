// The world map effects' guest layout: the routine at 0x80089C78 draws one
// textured quad per active record of a 256-record array, shaped by nine
// corner templates, into consecutive 40-byte packets.
#pragma once

#include <cstdint>

namespace world_effects {

constexpr uint32_t kRoutine = 0x80089C78u;       // addiu sp, sp, -80
constexpr uint32_t kCallerLow = 0x71AA8u;
constexpr uint32_t kCaller = 0x80071AA8u;
constexpr uint32_t kFrame = 80;

constexpr uint32_t kRecordArray = 0x8009BDF4u;   // address of the 256 records
constexpr uint32_t kRecordSize = 76, kRecords = 256;
constexpr uint32_t kArrayBytes = kRecordSize * kRecords;  // 19,456
constexpr uint32_t kArrayMax = 0xFFFFB3FFu;
constexpr uint32_t kCameraMatrix = 0x8009C808u;
constexpr uint32_t kAuxiliaryMatrix = 0x8009A180u;
constexpr uint32_t kCorners = 0x8009B040u;       // 40 vertices
constexpr uint32_t kUvs = 0x8009AFF0u;           // 40 half-words
constexpr uint32_t kCameraX = 0x8009BE28u, kCameraZ = 0x8009BE30u;
constexpr uint32_t kMapWidth = 0x8009D160u, kMapDepth = 0x8009D2B4u;
constexpr uint32_t kSineTable = 0x800523F0u, kSineTableLast = 0x800563ECu;
constexpr uint32_t kPacketBuffer = 0x8009D7F0u;
constexpr uint32_t kPacketBases = 0x8009BE1Cu;   // + 4 x buffer
constexpr uint32_t kPacketSize = 40, kPacketBaseMax = 0xFFFFD7FFu, kPacketSpan = 10236;
constexpr uint32_t kWorkRecord = 0x8009BE3Cu, kWorkRecordMax = 0xFFFFFF8Fu, kOrderingBaseOffset = 112;
constexpr uint32_t kOrderingEntries = 192, kOrderingBaseMax = 0xFFFFFD03u;

// Record fields.
constexpr uint32_t kAngle = 2, kTemplate = 6, kPosition = 8, kLife = 24, kScale = 56, kColour = 64, kFlags = 68,
                   kPage = 72;
constexpr uint32_t kRotateBit = 1u << 24;

constexpr uint32_t kReadBudget = 2937;
constexpr int32_t kWrap = 16384;
constexpr uint32_t kFarDepth = 3072;
constexpr uint16_t kClut = 0x7FD0;               // x 256, y 511
constexpr uint32_t kColourCode = 0x2E000000u;
constexpr uint32_t kQuadSize = 9;

constexpr uint32_t kStagingKind = 0x602;
constexpr uint32_t kIdentityTag = 0x60000000u;
constexpr uint32_t kSiteKey = 0xC0890000u;

}  // namespace world_effects

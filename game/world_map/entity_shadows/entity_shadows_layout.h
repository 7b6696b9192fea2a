// The world map entity shadows' guest layout: the routine at 0x800747DC
// draws one flat textured quad under each queued entity into 40-byte
// POLY_FT4 slots and links them into the ordering table by depth.
#pragma once

#include <cstdint>

namespace world_entity_shadows {

constexpr uint32_t kRoutine = 0x800747DCu;       // lui v0, 0x800A
constexpr uint32_t kTransformSite = 0x80074C84u;
constexpr uint32_t kExit = 0x80074E24u;
constexpr uint32_t kCaller = 0x80071AB8u;
constexpr uint32_t kReturn = 0x80071AC0u;
constexpr uint32_t kFrame = 104, kSavedReturn = 100;

constexpr uint32_t kQueueCount = 0x8009BE38u;
constexpr uint32_t kQueueAddress = 0x8009D30Cu;  // 16 entries of 8 bytes
constexpr uint32_t kQueueEntries = 16, kQueueMax = 15, kEntrySize = 8, kQueueBytes = 128;
constexpr uint32_t kCameraMatrix = 0x8009C808u;
constexpr uint32_t kCameraX = 0x8009BE28u, kCameraZ = 0x8009BE30u;
constexpr uint32_t kGridWidth = 0x8009D160u;
constexpr uint32_t kCoefficients[4] = {0x8009B244u, 0x8009B24Cu, 0x8009B254u, 0x8009B25Cu};
constexpr uint32_t kCellTable = 0x8009C184u, kCells = 256;
constexpr uint32_t kAuxiliaryMatrix = 0x8009A180u;
constexpr uint32_t kHeading = 0x8006EE66u;
constexpr uint32_t kSineTable = 0x800523F0u;
constexpr uint32_t kPacketBuffer = 0x8009D7F0u;
constexpr uint32_t kPacketBases = 0x8009BE14u;   // + 4 x buffer
constexpr uint32_t kFrameRecord = 0x8009BE3Cu, kFrameRecordBytes = 116, kOrderingBaseOffset = 112;
constexpr uint32_t kOrderingEntries = 256;

// A terrain cell: four blocks of 9 x 9 four-byte vertices.
constexpr uint32_t kCellBytes = 1808;

// Range kinds of the reader.
constexpr uint32_t kRangeQueue = 0, kRangeCell = 1;

constexpr uint32_t kReadBudget = 147;

// The packet slot and its static words.
constexpr uint32_t kSlotBytes = 40, kSlots = 16, kPacketWords = 9;
constexpr uint32_t kColourCode = 0x2E484040u;
constexpr uint16_t kClut = 0x7F92, kPage = 0x001E;
constexpr uint16_t kUvs[4] = {0xF080, 0xF08F, 0xFF80, 0xFF8F};
constexpr uint8_t kRed = 64, kGreen = 64, kBlue = 72;

constexpr uint32_t kFarDepth = 4096;
constexpr uint16_t kKindLinked = 341, kKindFar = 340, kKindCulled = 0;

constexpr uint32_t kStagingKind = 0x502;
constexpr uint32_t kNativeIdTag = 0x64000000u;

}  // namespace world_entity_shadows

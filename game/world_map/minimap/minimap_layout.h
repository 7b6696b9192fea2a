// The world map minimap's guest layout: the routine at 0x800740B8 draws,
// each prepended to ordering-table entry 0, four additive Gouraud cone
// triangles turned by the heading (its first loop, 0x8007412C to
// 0x80074298), a draw-mode packet, up to 32 marker dots and the 128 x 128
// map quad.
#pragma once

#include <cstdint>

namespace world_minimap {

constexpr uint32_t kEntry = 0x800740B8u;       // addiu sp, sp, -56
constexpr uint32_t kExit = 0x80074564u;        // lw ra, 48(sp)
constexpr uint32_t kLoopStart = 0x8007412Cu;   // addiu a0, s3, 0xB8
constexpr uint32_t kLoopEnd = 0x80074298u;
constexpr uint32_t kReturn = 0x80071B84u;
constexpr uint32_t kFrame = 56, kSavedReturn = 48;

// Inputs.
constexpr uint32_t kHeading = 0x8009BD3Au;
constexpr uint32_t kSineTable = 0x800523F0u, kSineTableLast = 0x800563ECu;
constexpr uint32_t kSineEntry0 = 0x10000000u;
constexpr uint32_t kPlayerX = 0x8009D55Cu, kPlayerZ = 0x8009D564u;
constexpr uint32_t kPlaneDepth = 0x8009BCDCu, kScroll = 0x8009BE0Cu;
constexpr uint32_t kPacketBuffer = 0x8009D7F0u;
constexpr uint32_t kMarkerMask = 0x8006F160u;
constexpr uint32_t kConeVertices = 0x8009A340u, kConeVerticesEnd = 0x8009A3A0u;
constexpr uint32_t kMarkers = 0x8009B6F4u, kMarkersLast = 0x8009B773u;
// Markers 24, 25 and 26 in world units: x and y half-words.
constexpr uint32_t kWorldMarkers[3][2] = {{0x8006EE60u, 0x8006EE64u}, {0x8006EE82u, 0x8006EE86u},
                                          {0x8006EE78u, 0x8006EE7Au}};
constexpr uint32_t kFrameRecord = 0x8009BE3Cu, kOrderingBaseOffset = 112;
constexpr uint32_t kReadBudget = 97;

// The fixed cone: four triangles of (x, y), z 0.
constexpr int16_t kCone[12][2] = {{0, 0}, {-8, -8}, {-4, -11}, {0, 0}, {-4, -11}, {0, -12},
                                  {0, 0}, {0, -12}, {4, -11},  {0, 0}, {4, -11},  {8, -8}};

// Packets.
constexpr uint32_t kConePackets = 0x8009C664u, kConeBufferStride = 112, kConeStride = 28;
constexpr uint32_t kModePacket = 0x8009C5A0u, kModeCommand = 0xE100043Eu;
constexpr uint32_t kMarkerPackets = 0x8009C898u, kMarkerStride = 16;
constexpr uint32_t kMapPackets = 0x8009C5C0u, kMapStride = 40;
constexpr uint32_t kConeCommand = 0x32000000u | 0x4040FFu;  // colour (255, 64, 64)
constexpr uint32_t kMarkerCommand = 0x60000000u | 0x108080u;  // colour (128, 128, 16)
constexpr uint32_t kMarkerSize = 0x00020002u;
constexpr uint32_t kMapCommand = 0x2E808080u;
constexpr uint16_t kMapClut = 0x7F90, kMapPage = 0x001E, kConePage = 0x003E;
constexpr uint8_t kConeLength = 6, kModeLength = 1, kMarkerLength = 3, kMapLength = 9;
constexpr uint32_t kMarkerSlots = 32, kChainMax = 38;

// The scratchpad words the cone loop leaves.
constexpr uint32_t kPadWords[10] = {0x1F8000B8u, 0x1F8000BCu, 0x1F8000F0u, 0x1F8000F4u, 0x1F8000F8u,
                                    0x1F8000FCu, 0x1F800100u, 0x1F800104u, 0x1F800108u, 0x1F80010Cu};

// Native staging.
constexpr uint32_t kNativeIdTag = 0x62000000u;

}  // namespace world_minimap

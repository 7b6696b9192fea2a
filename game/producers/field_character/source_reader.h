// The bounded guest reader of one field character capture: at most 64
// reads, each of a word the capture is known to need (the actor record, its
// pointers, the fixed globals, the world matrix, the corners and two stack
// words), and never a word of the packet being drawn or the ordering-table
// entry. Internal to the capture; declared here so its limits can be tested.
#pragma once

#include <cstdint>

#include "game/producers/field_character/source_capture.h"

struct FieldCharacterSourceReader {
  const FieldCharacterCaptureRequest* request;
  const FieldCharacterGuestReader* guest;
  uint32_t entry;          // E, the actor entry address
  uint32_t pointer_a;      // word at E + 4
  uint32_t pointer_c;      // word at E + 76
  uint32_t quad_base;      // Q
  uint32_t packet;         // P; 0 until known
  uint32_t ordering_table; // O, word at sp + 0xD0; 0 until read
  bool pointer_a_known, pointer_c_known, ordering_table_known;
  uint32_t read_count;
  uint32_t bytes_read;
};

// 0 read; 3 the guest reader failed; 5 refused.
uint32_t field_character_source_read32_internal(FieldCharacterSourceReader* reader, uint32_t address,
                                                uint32_t* out);
uint32_t field_character_source_read16_internal(FieldCharacterSourceReader* reader, uint32_t address,
                                                uint16_t* out);

// The fixed guest addresses and values of the one supported game build (and
// of the two supported BIOS images) that the game's plugins and callbacks
// recognise: one table per callback, so each callback reads only its own.
#pragma once

#include <stdint.h>

namespace orvandale {

// The field overlay's wait for the vertical blank: its call at 0x800756CC
// (argument 0) into the VSync routine, and the guest's VBlank counter.
struct FieldPacingAddresses {
  uint32_t vsync_entry;     // the VSync routine
  uint32_t return_address;  // the field overlay's call returns here
  uint32_t vblank_counter;  // guest word counting VBlanks
};
inline constexpr FieldPacingAddresses kFieldPacing{0x8004B54C, 0x800756D4, 0x80058960};

// The game's in-RAM copy of the disc's primary file table (7-byte entries
// {u24 start sector, u32 size}) and the map directory inside it: two
// directory markers (negative sizes) bracketing the map files.
struct MapTableAddresses {
  uint32_t table_pointer;     // guest word holding T, the table's address
  uint32_t base_pointer;      // guest word holding R; the u16 at R + 8 is B
  uint32_t base_offset;       // 8
  uint32_t table_limit;       // T - 0x80000000 at most this
  uint32_t base_limit;        // R - 0x80000000 at most this
  uint32_t base_max;          // B in 1 .. base_max
  uint32_t entry_bytes;       // 7
  uint32_t first_marker;      // entry B + 181: the map directory
  int32_t first_marker_size;  // -1460
  uint32_t end_marker;        // entry B + 1718: the next directory
  int32_t end_marker_size;    // -145
  uint32_t file_count;        // entries B + 182 .. B + 1641
  int32_t fast_rate;          // sectors per frame for a map file's span
};
inline constexpr MapTableAddresses kMapTable{.table_pointer = 0x8004FDF0,
                                             .base_pointer = 0x8004FDF4,
                                             .base_offset = 8,
                                             .table_limit = 0x1F8000,
                                             .base_limit = 0x1FFFF6,
                                             .base_max = 2962,
                                             .entry_bytes = 7,
                                             .first_marker = 181,
                                             .first_marker_size = -1460,
                                             .end_marker = 1718,
                                             .end_marker_size = -145,
                                             .file_count = 1460,
                                             .fast_rate = 32};

// The card flow's three routines and the caller situations each plugin
// recognises (return address and stack words), and the game state block.
struct CardFlowAddresses {
  uint32_t bu_init_entry;        // the card BU initialisation routine
  uint32_t bu_init_return;       // its call from 0x801D9B30
  uint32_t bu_init_sp16;         // guest word at sp + 16 of that call
  uint32_t bu_init_sp252;        // guest word at sp + 252
  uint32_t vsync_entry;          // the VSync routine
  uint32_t vsync_return;         // the card menu's wait
  uint32_t vsync_wait_caller;    // guest word at sp + 20: a wait that becomes a query
  uint32_t vsync_paced_caller;   // the same, also paced by the VBlank counter
  uint32_t vblank_counter;       // guest word counting VBlanks
  uint32_t state_pointer;        // guest word holding the game state block
  uint32_t state_wait_counter;   // offset of the word decremented while paced
  uint32_t store_entry;          // the card store routine
  uint32_t store_return;         // its call in the save loop
  uint32_t state_card_pointer;   // offset of the word holding the card record
  uint32_t card_block_count;     // offset of the record's block count byte
};
inline constexpr CardFlowAddresses kCardFlow{.bu_init_entry = 0x80040464,
                                             .bu_init_return = 0x801D9B38,
                                             .bu_init_sp16 = 0x801C95F8,
                                             .bu_init_sp252 = 0x801D9DD4,
                                             .vsync_entry = 0x8004B54C,
                                             .vsync_return = 0x801C7CE8,
                                             .vsync_wait_caller = 0x801CC460,
                                             .vsync_paced_caller = 0x801CB678,
                                             .vblank_counter = 0x80058960,
                                             .state_pointer = 0x800625A0,
                                             .state_wait_counter = 0x2D8,
                                             .store_entry = 0x80040554,
                                             .store_return = 0x801CC470,
                                             .state_card_pointer = 0x32C,
                                             .card_block_count = 0x4B97};

// One supported BIOS image's memory-card kernel routine: the port state it
// toggles, the pair of per-port flag bytes and the routine's code.
struct FastCardRow {
  uint32_t port_state;  // address of the port state
  uint32_t word_width;  // 0 = byte, 1 = word
  uint32_t flag_pair;   // flag byte of port p at flag_pair + p
  uint32_t code_address;
  uint32_t code_words;  // how many words the routine's code check compares
};
inline constexpr FastCardRow kFastCardRows[2] = {
    {0x80007264, 0, 0x80007568, 0x80005128, 17},  // SCPH-1001
    {0x80004C58, 1, 0x80004C4C, 0x80003FF0, 10},  // OpenBIOS
};

// The battling scene's extended draw-distance buffer.
struct BattlingDrawDistance {
  uint32_t bytes;
  uint32_t alignment;
};
inline constexpr BattlingDrawDistance kBattlingDrawDistance{0xA100, 32};  // 41,216 bytes

}  // namespace orvandale

/* Motion commands: the tie between one guest drawing primitive of a moving
 * model and one part (entry) of its published motion record.
 *
 * A producer registers a MotionCommand (its binding to a record's entry and
 * the model vertices of its one or two triangles) under the guest address
 * of the primitive's packet word after the tag while it captures a frame.
 * When the native render core turns that packet into a native draw it asks
 * od_render_motion_bind_command to bind the draw: the screen vertices that
 * the exact projections of the command's model vertices reproduce are
 * marked bound with native-precision positions and depths, and the command
 * is copied into the draw for the native GPU services to interpolate.
 *
 * The table is one open-addressing hash table (16,384 slots at the first
 * command, doubled up to 524,288, never more than three quarters occupied)
 * with a page bitmap over the 2 MiB RAM window, so that forgetting a range
 * visits only the slots registered in its pages. Each live command holds
 * one snapshot reference on its record's resource. A static pose cache of
 * 64 records (each evaluated alone at phase 1) serves refinement.
 *
 * Keys: the physical guest address (AND 0x1FFFFFFF), word aligned, non-zero
 * and at most 0x1FFFFC, or in 0x800000..0xBFFFFF (not in the bitmap).
 *
 * Threads: registration, removal, forgetting, binding and refinement run on
 * the guest thread and take no lock. The two binding checks touch only the
 * repository and the caller's thread-local motion view cache: any thread.
 *
 * Valid C and C++. */
#pragma once

#include <stdint.h>

#include "game/native_render/commits/source_commit.h"
#include "game/producers/motion/motion_records.h"
#include "runtime/core/export.h"

/* MotionBinding and MotionCommand are the native operation's binding area
 * (source_commit.h): a binding is the record's handle, the entry index and
 * the kind (0 a mesh, 1 a triangle, 2 a quadrilateral as two triangles);
 * for a quadrilateral P, Q, R, S in packet order the command's triangles
 * are P, Q, R and R, Q, S. */
#define OD_RENDER_MOTION_BINDING_MESH 0u
#define OD_RENDER_MOTION_BINDING_TRIANGLE 1u
#define OD_RENDER_MOTION_BINDING_QUAD 2u

/* Registers command under the address (replacing one already there; its
 * reference is released) with the draw identity it must match: the
 * record's scope word 2, the source address as group and the primitive id
 * as index. A null command removes the address's command (success also
 * when there is none). 1 done, 0 refused. */
PSX_API uint8_t od_render_motion_register_command(uint32_t guest_address, const MotionCommand* command,
                                                  uint32_t source_address, uint32_t primitive_id);
/* A batch of registrations, each answered as od_render_motion_register_command
 * answers it, in order (results[i] when results is given; the count of 1s
 * returned). A binding is resolved once for a run of the same handle and
 * entry.
 * stamps (optional, one per item) names registrations: each registration
 * with a command gets a stamp no other registration gets, written into
 * stamps[i] (0 when the item removed or was refused). An item whose
 * stamps[i] is not 0 says that its command, source address and primitive
 * id are those of that registration at the same address, under a newer
 * handle of the same record: while the address's command is still that
 * registration, it is renewed to the new handle without being written
 * again (the stamp stays), and every lookup answers as after registering
 * it anew; otherwise the item is registered anew. */
typedef struct MotionCommandRegistration {
  uint32_t guest_address;
  uint32_t source_address;
  uint32_t primitive_id;
  uint32_t has_command; /* 0: remove the address's command */
  MotionCommand command;
} MotionCommandRegistration;
PSX_API uint32_t od_render_motion_register_commands(const MotionCommandRegistration* items, uint32_t count,
                                                    uint8_t* results, uint64_t* stamps);
/* Renewal groups: the commands renewed to one binding (handle, entry and
 * kind) are kept together, named by a stamp of their membership that
 * changes whenever a command joins or leaves them (a renewal, a
 * registration or removal of a member, a forgotten range).
 * od_render_motion_renewal_group gives the binding's group (1 when it has
 * one). od_render_motion_renew_group renews every command of the group
 * with that stamp and count to the binding's newer handle of the same
 * record (the same entry and kind), as renewing each by its stamp would;
 * 1 done, 0 (nothing changed) when no group matches, the handle is another
 * record's or does not resolve, its record's interpolation identity
 * differs, or the binding has a group already. The group keeps its stamp. */
PSX_API uint8_t od_render_motion_renewal_group(const MotionBinding* binding, uint64_t* members, uint32_t* count);
PSX_API uint8_t od_render_motion_renew_group(uint64_t members, uint32_t count, const MotionBinding* binding);
/* Asks for the lines a registration at the address reads and writes first
 * (its key's first probe, slot and page bit); changes nothing. For callers
 * registering many scattered addresses, a few registrations ahead. */
PSX_API void od_render_motion_prefetch_command(uint32_t guest_address);
/* For a native draw (kind 0): clears its binding area, then binds it to the
 * command registered at the address when the draw matches. 1 bound. */
PSX_API uint8_t od_render_motion_bind_command(uint32_t guest_address, SourceCommitNativeOperation* operation);
/* Removes the commands whose keys lie in [address, address + length). */
PSX_API void od_render_motion_forget_range(uint32_t guest_address, uint32_t length);
/* Moves a 16.16 screen position that the exact projection of the vertex
 * gave to where the record's static pose puts it; optional out depth
 * (native, Q12). 1 refined (x and y replaced), 0 left alone. */
PSX_API uint8_t od_render_motion_refine_native_vertex(uint32_t entry_index, const int16_t vertex[3], int32_t* x,
                                                      int32_t* y, int32_t* out_depth,
                                                      od_render_motion_handle handle);
/* 1 for an all-zero binding and for a triangle or quad binding whose record
 * resolves with that entry bindable (the last one in a chain); else 0. */
PSX_API uint8_t od_render_motion_binding_valid(const MotionBinding* binding);
/* The same for a mesh binding (kind 0). */
PSX_API uint8_t od_render_motion_mesh_binding_valid(const MotionBinding* binding);

/* The table's shape (tests and diagnostics): capacity (0 without a table),
 * live commands and occupied slots (live and removed). */
typedef struct MotionCommandTableStats {
  uint32_t capacity;
  uint32_t live;
  uint32_t occupied;
} MotionCommandTableStats;
PSX_EXTERN_C void motion_commands_stats(MotionCommandTableStats* out);
/* 1 when the key's slot has its bit in its page's bitmap row. */
PSX_EXTERN_C uint8_t motion_commands_in_page_bitmap(uint32_t guest_address);

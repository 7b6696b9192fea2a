/* Model motion records: for one moving thing (an entity) per guest frame, its
 * camera, projection and a small hierarchy of posed parts with the exact
 * matrices the guest drew them with, published as an immutable native
 * resource of the resource repository so that the native GPU services can
 * interpolate the entity between two guest frames and still land on the
 * guest's own screen positions at both ends.
 *
 * A producer fills a source MotionRecord and hands it with its MotionScope to
 * od_render_motion_publish, which normalises and validates it, imports it and
 * returns its handle. One MotionAuthorityRecord per entity and scope ties its
 * successive records together (the continuity id), owns the guest RAM ranges
 * whose change makes the record stale and holds one snapshot reference on the
 * current record; a newer publication, a guest write to a watched range,
 * forgetting, pruning or reset retire it. od_render_motion_view turns a
 * handle back into the repository's copy of the record.
 *
 * Threads: publication, watches, invalidation, forgetting, pruning, reset and
 * notes run on the guest thread and take no lock (the repository serialises
 * itself). od_render_motion_view runs on any thread; each thread keeps its
 * own cache of validated handles, and the records it returns are immutable
 * and stay readable while someone holds a reference on their resource.
 *
 * Valid C and C++. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "game/native_render/resources/resource_repository.h"
#include "game/producers/motion/motion_pose.h"
#include "runtime/core/export.h"

/* A published record: resource id (ref.identity_id), resource serial
 * (ref.generation) and the content digest of its 10,520 bytes. All three are
 * non-zero for a published record; all zero is no motion. */
typedef ResourceSnapshotRef od_render_motion_handle;

/* 1 when two handles name the same record (id, serial and digest). */
static inline int od_render_motion_same_handle(const od_render_motion_handle* a, const od_render_motion_handle* b) {
  return a->ref.identity_id == b->ref.identity_id && a->ref.generation == b->ref.generation && a->digest == b->digest;
}

#define OD_RENDER_MOTION_FORMAT 2u
#define OD_RENDER_MOTION_MAX_ENTRIES 64u
#define OD_RENDER_MOTION_RECORD_BYTES 10520u

/* Record modes. */
#define OD_RENDER_MOTION_MODE_HIERARCHY 0u /* a plain hierarchy */
#define OD_RENDER_MOTION_MODE_S16 1u       /* a hierarchy of 16-bit translations */
#define OD_RENDER_MOTION_MODE_ROOTED 2u    /* entry 0 applied to every other entry */
#define OD_RENDER_MOTION_MODE_CHAIN 3u     /* a linear chain with wrap; only the last entry binds */

/* One posed part. */
typedef struct MotionEntry {
  uint32_t part_id;                  /* non-zero, unique within the record */
  int32_t parent_index;              /* -1 (root) or an earlier entry */
  uint32_t parent_scale_compensation; /* 0 or 1 */
  uint32_t s16_translation;          /* 0 or 1; 1: each translation component fits an s16 */
  MotionPose local_pose;
  uint32_t bindable;                 /* 0 or 1; commands bind only to 1 */
  int16_t guest_rotation[9];         /* 4.12, row-major; zero when not bindable */
  int32_t guest_translation[3];      /* zero when not bindable */
} MotionEntry;

/* The record: one block of 10,520 bytes that publication imports, the view
 * checks and the content digest covers whole. Bytes that no field covers and
 * entries past the count are zero. */
typedef struct MotionRecord {
  uint32_t format;          /* 2, set by publication */
  uint32_t entry_count;     /* 1..64 */
  uint64_t scope_words[4];  /* from the MotionScope at publication */
  uint64_t entity_key;      /* names the moving thing across frames */
  uint64_t source_words[3]; /* word 1 becomes digest {word 1, continuity id} */
  uint32_t discrete;        /* 1: never interpolated */
  uint32_t chain;           /* 1 exactly in mode 3 */
  uint32_t mode;            /* 0..3 */
  MotionPose camera_pose;   /* the camera's world transform */
  double screen_offset_x, screen_offset_y; /* pixels */
  double projection_distance;              /* H, 0 < H <= 65535 */
  double wrap_anchor[3];
  double wrap_period[3];    /* 0: no wrap on the axis */
  double unit_scale;        /* > 0 */
  double depth_slope;       /* |slope| <= 4 */
  MotionEntry entries[OD_RENDER_MOTION_MAX_ENTRIES];
} MotionRecord;

/* What the producer passes with a source record. The capability must grant
 * lifetime class 3 for scope word 1. Scope word 0 is the presentation epoch,
 * word 1 the authority epoch (the commit's scene generation in its low 32
 * bits), word 2 the interpolation identity that commands carry into draws,
 * word 3 the frame serial, which grows from one record of an entity to the
 * next. */
typedef struct MotionScope {
  CapabilityRef capability; /* not ambient */
  uint64_t words[4];        /* all non-zero */
  uint8_t discrete;         /* 1 makes the record discrete */
} MotionScope;

#define OD_RENDER_MOTION_WATCHES 196u

/* One entity's publication state under one pair of scope words 0 and 1. A
 * record whose resource id is 0 is free. */
typedef struct MotionAuthorityRecord {
  uint64_t resource_id, resource_serial, content_digest; /* the current handle */
  uint64_t entity_key;
  uint64_t scope_word0, scope_word1;
  uint64_t publication_serial;
  uint64_t continuity_id;
  uint32_t range_count; /* at most 196 */
  uint32_t range_address[OD_RENDER_MOTION_WATCHES]; /* physical guest addresses */
  uint32_t range_length[OD_RENDER_MOTION_WATCHES];
} MotionAuthorityRecord;

/* Diagnostic slots shared by every caller of od_render_motion_note. 0 to 12
 * belong to the producers and the authority facade (its producer capability
 * events are 0 to 8); the motion code notes these: */
#define OD_RENDER_MOTION_NOTE_SLOTS 26u
#define OD_RENDER_MOTION_NOTE_PUBLISH_ATTEMPT 13u  /* low 32 bits of the entity key */
#define OD_RENDER_MOTION_NOTE_PUBLISHED 14u
#define OD_RENDER_MOTION_NOTE_BIND_ATTEMPT 15u     /* guest address */
#define OD_RENDER_MOTION_NOTE_BIND_NO_COMMAND 16u
#define OD_RENDER_MOTION_NOTE_BIND_MISMATCH 17u
#define OD_RENDER_MOTION_NOTE_BIND_UNRESOLVED 18u
#define OD_RENDER_MOTION_NOTE_BOUND 19u
#define OD_RENDER_MOTION_NOTE_INVALIDATE 20u       /* guest address */
#define OD_RENDER_MOTION_NOTE_INVALIDATE_MISS 21u
#define OD_RENDER_MOTION_NOTE_IMPORT_FAILED 22u    /* the repository's code */
#define OD_RENDER_MOTION_NOTE_REFINE_FAILED 23u
#define OD_RENDER_MOTION_NOTE_WORLD_CLAMPED 24u
#define OD_RENDER_MOTION_NOTE_WORLD_DISCRETE 25u

typedef struct MotionDiagnostics {
  uint64_t counters[OD_RENDER_MOTION_NOTE_SLOTS]; /* saturating */
  uint32_t last_values[OD_RENDER_MOTION_NOTE_SLOTS];
  uint32_t live_records;
  uint32_t live_commands;
} MotionDiagnostics;

/* 1 with *out the new (or unchanged) handle, 0 refused. The source's format
 * and scope words are not read. */
PSX_API uint8_t od_render_motion_publish(const MotionScope* scope, const MotionRecord* source,
                                         od_render_motion_handle* out);
/* 1 with *out the repository's copy of the record when the handle names a
 * committed native resource of 10,520 bytes with that digest, under a
 * capability that is not ambient, holding a valid record; else 0. Takes no
 * reference: the caller keeps the resource alive. Any thread. */
PSX_API uint8_t od_render_motion_view(const MotionRecord** out, od_render_motion_handle handle);
/* Attaches the guest RAM range to the entity record that owns the handle so
 * that a write to it retires the record; 1 attached or already there. */
PSX_API uint8_t od_render_motion_watch(uint32_t address, uint32_t length, od_render_motion_handle handle);
/* Retires (with their commands) the records a guest write to the range makes
 * stale. */
PSX_API void od_render_motion_invalidate_range(uint32_t address, uint32_t length);
/* Retires the entity's records under every scope, with their commands. */
PSX_API void od_render_motion_forget_entity(uint64_t entity_key);
/* Retires every record whose resource or capability no longer validates,
 * together with every record of the same entity. */
PSX_API void od_render_motion_prune_authority(void);
/* Clears the command table and the static pose cache, retires every record
 * and sets the publication serial to 0. Diagnostics and the continuity
 * counter survive. */
PSX_API void od_render_motion_reset(void);
/* Counts an event in a slot (saturating) and keeps the value; the new count,
 * 0 for a slot above 25. */
PSX_API uint64_t od_render_motion_note(uint32_t slot, uint32_t value);
PSX_API void od_render_motion_diagnostics(MotionDiagnostics* out);

/* The whole rule set of a record (publication and the view's first sight of
 * a handle); 1 valid. */
PSX_EXTERN_C uint8_t motion_record_validate(const MotionRecord* record);

/* The module's own (not exported) links with the command table
 * (motion_commands.cpp). The records call the first two; the table reports
 * its live count with the third. */
PSX_EXTERN_C void motion_commands_destroy_resource(uint64_t resource_id);
/* Clears the static pose cache, destroys every command and frees the
 * table. */
PSX_EXTERN_C void motion_commands_reset(void);
PSX_EXTERN_C void motion_records_set_live_commands(uint32_t count);

/* A copy of an authority record (tests and diagnostics): 1 when the index is
 * below the array's size, which is 0 until the first publication. */
PSX_EXTERN_C uint8_t motion_records_authority_copy(uint32_t index, MotionAuthorityRecord* out);
PSX_EXTERN_C uint32_t motion_records_authority_capacity(void);

/* The native GPU services read records in place and the digest covers every
 * byte, so the layout is fixed. */
PSX_STATIC_ASSERT(sizeof(MotionPose) == 104, "MotionPose is 13 doubles");
PSX_STATIC_ASSERT(offsetof(MotionRecord, format) == 0, "format");
PSX_STATIC_ASSERT(offsetof(MotionRecord, entry_count) == 4, "entry count");
PSX_STATIC_ASSERT(offsetof(MotionRecord, scope_words) == 8, "scope words");
PSX_STATIC_ASSERT(offsetof(MotionRecord, entity_key) == 40, "entity key");
PSX_STATIC_ASSERT(offsetof(MotionRecord, source_words) == 48, "source words");
PSX_STATIC_ASSERT(offsetof(MotionRecord, discrete) == 72, "discrete flag");
PSX_STATIC_ASSERT(offsetof(MotionRecord, chain) == 76, "chain flag");
PSX_STATIC_ASSERT(offsetof(MotionRecord, mode) == 80, "mode");
PSX_STATIC_ASSERT(offsetof(MotionRecord, camera_pose) == 88, "camera pose");
PSX_STATIC_ASSERT(offsetof(MotionRecord, screen_offset_x) == 192, "screen offset x");
PSX_STATIC_ASSERT(offsetof(MotionRecord, screen_offset_y) == 200, "screen offset y");
PSX_STATIC_ASSERT(offsetof(MotionRecord, projection_distance) == 208, "projection distance");
PSX_STATIC_ASSERT(offsetof(MotionRecord, wrap_anchor) == 216, "wrap anchor");
PSX_STATIC_ASSERT(offsetof(MotionRecord, wrap_period) == 240, "wrap period");
PSX_STATIC_ASSERT(offsetof(MotionRecord, unit_scale) == 264, "unit scale");
PSX_STATIC_ASSERT(offsetof(MotionRecord, depth_slope) == 272, "depth slope");
PSX_STATIC_ASSERT(offsetof(MotionRecord, entries) == 280, "entry 0");
PSX_STATIC_ASSERT(offsetof(MotionRecord, entries) + 63 * sizeof(MotionEntry) == 10360, "entry 63");
PSX_STATIC_ASSERT(offsetof(MotionEntry, local_pose) == 16, "entry pose");
PSX_STATIC_ASSERT(offsetof(MotionEntry, bindable) == 120, "entry bindable");
PSX_STATIC_ASSERT(offsetof(MotionEntry, guest_rotation) == 124, "entry guest rotation");
PSX_STATIC_ASSERT(offsetof(MotionEntry, guest_translation) == 144, "entry guest translation");
PSX_STATIC_ASSERT(sizeof(MotionEntry) == 160, "MotionEntry layout");
PSX_STATIC_ASSERT(sizeof(MotionRecord) == OD_RENDER_MOTION_RECORD_BYTES, "MotionRecord is 10,520 bytes");

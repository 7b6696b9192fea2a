// The ordering-table submission: the resolved commands of one UI ordering
// table prepared as one production fragment (materialised draws, their
// sampled VRAM resources held as snapshot references), checked against the
// GPU's semantic-current decode while the table is walked, and handed to
// the compositor when the walk completes.
//
// At most one submission exists. Every failure of preparation or completion
// rejects the building source frame, so that it is not shown incomplete.
// Guest thread only. Valid C and C++.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/native_render/submission/render_submission.h"

#define OD_RENDER_OT_MAX_DRAWS 4096u
#define OD_RENDER_OT_MAX_RESOURCES 256u

// Statuses of od_render_submission_ordering_table_status.
#define OD_RENDER_OT_DONE 0u
#define OD_RENDER_OT_BEGUN 1u
#define OD_RENDER_OT_BINDING_NOT_REUSABLE 2u
#define OD_RENDER_OT_BINDING_REQUESTED 19u
#define OD_RENDER_OT_PREPARING_ITEM 300u
#define OD_RENDER_OT_STATE_DIFFERS 301u
#define OD_RENDER_OT_RESOLVING_RESOURCES 530u
#define OD_RENDER_OT_ACQUIRING_SNAPSHOTS 533u
#define OD_RENDER_OT_COMPLETING 600u

PSX_API bool od_render_submission_prepare_ordering_table(const NativeWorkDescription* description, uint32_t address,
                                                        uint32_t walk, const ResolvedCommand* items,
                                                        uint32_t count);
// The walk's end: the same table address and walk length as prepared.
PSX_API bool od_render_submission_complete_ordering_table(uint32_t address, uint32_t walk, uint64_t word);
PSX_API void od_render_submission_cancel_ordering_table(void);
// The GPU decoded command_id as current: a prepared textured draw must
// still sample the same page, CLUT and window.
PSX_API void od_render_submission_note_semantic_current(const GpuSemanticDraw* current, uint32_t command_id);
PSX_API bool od_render_submission_prepared_draw_copy(uint32_t index, SourceCommitDraw* out, uint32_t* command_id);
// Each pointer may be null.
PSX_API void od_render_submission_ordering_table_status(uint32_t* status, uint32_t* index, uint16_t* texture_page,
                                                       uint32_t* clut);

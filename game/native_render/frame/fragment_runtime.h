// The fragment runtime: the locked front door through which the native
// producers hand the semantic compositor their fragments between two guest
// VBlanks. It admits fragments into one intake per source frame (the first
// fixes the intake's kind and scene generation; later ones must match),
// forwards them to the compositor, keeps the frame's boundary description,
// runs the frame's finalization at the source boundary and counts
// everything. Transactions let a producer's speculative contributions be
// taken back.
//
// Every failure returns its code and rejects the intake, so the frame
// cannot be published; finalize then answers 6. One byte spin lock, taken
// before the compositor's and the source frame's.
//
// Results: 0 done; 1 bad argument (null, kind above 6, scene generation 0,
// a key or binding that disagrees with its descriptor); 2 another kind than
// the intake's; 3 another scene generation than the intake's; 4 the intake
// is in the other mode or has another identity; 5 the compositor refused
// (or, for a transaction, no memory); 6 the intake is already rejected.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "game/native_render/frame/semantic_compositor.h"
#include "game/native_render/frame/source_frame.h"
#include "runtime/core/export.h"

#define OD_RENDER_FRAGMENT_DIAGNOSTIC_WORDS 18

// Eighteen words: received, accepted, kind mismatches, identity mismatches,
// refused while authenticated, compositor failures, finalize calls,
// prepared with 0, prepared with 1, finalize failures, rejections, handed
// to the compositor by kind group (1 and 2; 0 and 5; 3 and 4 with
// authenticated class 4; 6 with authenticated class 5), the intake kind
// (low half) and scene generation (high half), the last compositor result
// (low) and the last finalize result (high), and intake open (byte 0),
// rejected (byte 1) with the compositor's boundary class (high half).
typedef struct FragmentRuntimeDiagnostics {
  uint64_t words[OD_RENDER_FRAGMENT_DIAGNOSTIC_WORDS];
} FragmentRuntimeDiagnostics;

typedef struct FragmentRuntimeTransaction FragmentRuntimeTransaction;

PSX_API int od_render_fragment_runtime_ingress_production_adapter(const SourceFrameDescriptor* descriptor);
PSX_API int od_render_fragment_runtime_ingress_production_fragment(const SourceFrameDescriptor* descriptor,
                                                                   const FragmentContents* fragment);
PSX_API int od_render_fragment_runtime_ingress_authenticated_fragment(const SourceFrameDescriptor* descriptor,
                                                                      const FragmentKey* key,
                                                                      const FragmentResourceBinding* binding,
                                                                      const FragmentContents* fragment);
PSX_API void od_render_fragment_runtime_reject_source_frame(void);
PSX_API void od_render_fragment_runtime_set_boundary_description(const SourceFrameDescriptor* descriptor);
// The frame's finalize result: the compositor's preparation (0 emitted, 1
// nothing to publish) or 6 for a rejected frame; the same answer when
// called again in the frame.
PSX_API int od_render_fragment_runtime_finalize_source_frame(void);
PSX_API void od_render_fragment_runtime_finish_source_frame(uint8_t accepted);
PSX_API void od_render_fragment_runtime_boundary_end(void);
PSX_API void od_render_fragment_runtime_invalidate_building(void);
PSX_API void od_render_fragment_runtime_invalidate(void);
PSX_API int od_render_fragment_runtime_transaction_begin(FragmentRuntimeTransaction** out);
PSX_API void od_render_fragment_runtime_transaction_commit(FragmentRuntimeTransaction* transaction);
PSX_API void od_render_fragment_runtime_transaction_rollback(FragmentRuntimeTransaction* transaction);
PSX_API void od_render_fragment_runtime_reset_diagnostics(void);
PSX_API void od_render_fragment_runtime_diagnostics(FragmentRuntimeDiagnostics* out);

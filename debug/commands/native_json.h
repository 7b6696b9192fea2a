// JSON writers of the native presentation's records, shared by the native
// diagnostics: a presentation-trace record, a guest-reference record and a
// semantic primitive of the native layer, each appended to a text block.
#pragma once

#include "debug/commands/text_block.h"
#include "game/native_render/presentation/presentation_state.h"
#include "render/native_gpu/diagnostics/native_guest_reference.h"
#include "runtime/gpu/native/gpu_semantic.h"

// The text limit past which no further trace record is written.
constexpr size_t kDebugTraceTextLimit = 65535;
// The block a guest-reference record must fit in, and the samples it lists
// at most.
constexpr size_t kDebugGuestReferenceBlock = 65536;
constexpr int kDebugGuestReferenceSamples = 255;

// A trace record, preceded by "," unless first; nothing once the text has
// passed kDebugTraceTextLimit characters.
void debug_json_trace_record(DebugTextBlock& text, const PresentationTraceEvent& event, bool first);
// A guest-reference record under sequence, preceded by "," unless first:
// false (the text as it was) when it does not fit the block.
bool debug_json_guest_reference(DebugTextBlock& text, uint64_t sequence, const GlNativeGuestReference& record,
                                bool first);
// "name":{...} of a semantic primitive: its identity, kind, material and
// vertices (two a line for lines, three a triangle otherwise). 1 when the
// whole object fit, else 0 with the text as it was.
int debug_json_native_primitive(DebugTextBlock& text, const char* name, const GpuSemanticDraw& draw);

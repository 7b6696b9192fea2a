// Evidence reports. At the end of an input replay the host writes the replay
// evidence report: a verdict and every counter behind it, from the guest
// render bridge, the native stream, the render baseline, the renderer's
// midpoint presents and retired failures, the replay's own observations, the
// render authority's shadow producers and, in native mode, the native work
// runtime. After a completed record it writes the record evidence report of
// the field shadow producers. Each report is one line of JSON.
//
// The writers that take records are the reports' sections; the gathering
// functions fill the records from the running system and hand them over.
// Main thread only.
#pragma once

#include <stdint.h>

#include <string>

#include "game/authority/render_auth_snapshots.h"
#include "state/evidence/evidence_json.h"

namespace input_replay {

// ---- replay evidence ----

// Writes the replay evidence report to path, replacing any file there. The
// observed value is the checkpoint halfword the host read (0 when the trace
// ran out); backend is "opengl", "vulkan" or "software". False when the file
// could not be opened or a write failed.
bool write_evidence(const char* path, uint16_t observed, const char* backend);

// ---- record evidence ----

// What the record evidence needs of the record.
struct RecordSummary {
  bool complete = false;
  uint64_t vblanks = 0;  // VBlanks in the published file
  bool record_on_close = false;
  uint16_t stop_field = 0;
};
RecordSummary record_summary();

struct RecordEvidenceRecords {
  OdRenderAuthModelFt4Snapshot model_ft4;
  OdRenderAuthModelFt3Snapshot model_ft3;
  OdRenderAuthSpriteFt4Snapshot sprite_ft4;
  OdRenderAuthFieldPolylineSnapshot field_polyline;
  OdRenderAuthModeSnapshot mode;
};

// Writes the record evidence of the completed record to path, a new file
// published whole under its name. On failure false, with the reason in
// *error when error is not null.
bool write_record_evidence(const char* path, std::string* error);
// The same from a summary and records the caller filled.
bool write_record_evidence(const char* path, const RecordSummary& record, const RecordEvidenceRecords& records,
                           std::string* error);

void write_payload_mismatch_object(EvidenceJson& j, const char* key, const OdRenderAuthPayloadMismatch& m);
// The `field_polyline` object, the same in both reports.
void write_field_polyline_object(EvidenceJson& j, const OdRenderAuthFieldPolylineSnapshot& fp);
// 1 "shadow", 2 "native", anything else "original".
const char* render_mode_name(uint32_t mode);

}  // namespace input_replay

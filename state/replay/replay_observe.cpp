// The replay's observation record: the latest scene, loader, media and pad
// read the host reported, movie and pad-read statistics, two bounded change
// logs (64 scene/loader changes with an overflow flag, 16 changes while the
// scene context is valid) and the counters of the host's input activity.
// Every first or last VBlank stored here is the vblank_latches of that time.
// Main thread only.
#include "state/replay/replay_internal.h"

namespace input_replay {
namespace {

// Keeps the ObservationRecord inside replay_state() current from the host's note calls, and passes
// snapshots and fresh pad receipts on to the replay engine once they are recorded. The change logs
// grow in note_loader_state, which joins the loader state it is given with the scene and media
// stored by earlier calls, so these must be reported first to be current in an entry. Time stamps
// come from counters.vblank_latches, which the functions here read but do not advance.
constexpr size_t kSemanticLog = 64, kTransitionLog = 16;

ObservationRecord& obs() { return replay_state().observed; }


SemanticTransition current_state() {
  const ObservationRecord& o = obs();
  SemanticTransition t;
  t.vblank = o.counters.vblank_latches;
  t.scene = o.last_snapshot;
  const LoaderState& l = o.last_loader;
  t.cd_has_disc = l.cd_has_disc;
  t.cd_reading = l.cd_reading;
  t.cd_sector_available = l.cd_sector_available;
  t.cd_pending_pending = l.cd_pending_pending;
  t.cd_pending_cmd = l.cd_pending_cmd;
  t.cd_queued_cmd = l.cd_queued_cmd;
  t.loader_active = l.loader_active;
  t.loader_registered = l.loader_registered;
  t.loader_file_found = l.loader_file_found;
  t.loader_regions_checked = l.loader_regions_checked;
  return t;
}

// The scene and the loader's activity; CD fields and regions checked are
// kept but cause no entry.
bool semantic_differs(const SemanticTransition& a, const SemanticTransition& b) {
  return scene_differs(a.scene, b.scene) || a.loader_active != b.loader_active ||
         a.loader_registered != b.loader_registered || a.loader_file_found != b.loader_file_found;
}

// The decode count and the VBlank are stored in an entry but not compared, since a running movie
// would otherwise fill the 16 places by itself.
bool transition_differs(const ReplayTransition& a, const ReplayTransition& b) {
  const SemanticTransition &x = a.state, &y = b.state;
  return semantic_differs(x, y) || x.cd_has_disc != y.cd_has_disc || x.cd_reading != y.cd_reading ||
         x.cd_sector_available != y.cd_sector_available || x.cd_pending_pending != y.cd_pending_pending ||
         x.cd_pending_cmd != y.cd_pending_cmd || x.cd_queued_cmd != y.cd_queued_cmd ||
         x.loader_regions_checked != y.loader_regions_checked || a.fmv_active != b.fmv_active ||
         a.xa_streaming != b.xa_streaming;
}

}  // namespace

bool scene_differs(const Snapshot& a, const Snapshot& b) {
  return a.scene_word != b.scene_word || a.requested_module != b.requested_module ||
         a.active_module != b.active_module || a.scene_aux_word != b.scene_aux_word || a.raw_id != b.raw_id ||
         a.field_id != b.field_id || a.game_progress != b.game_progress || a.context_valid != b.context_valid;
}

void note_guest_vblank() { ++obs().counters.guest_vblank_callbacks; }

void note_capture(int player) {
  ReplayCounters& c = obs().counters;
  ++c.capture_samples;
  // Another player number still counts in capture_samples, so the two player counts need not add
  // up to it.
  if (player == 0) ++c.player1_captures;
  if (player == 1) ++c.player2_captures;
}

void note_mapping() { ++obs().counters.mapping_reads; }
void note_sio() { ++obs().counters.sio_applies; }

void note_snapshot(const Snapshot& snapshot) {
  obs().last_snapshot = snapshot;
  replay_on_snapshot(snapshot);
}

void note_media_state(const MediaState& m) {
  ObservationRecord& o = obs();
  const uint64_t now = o.counters.vblank_latches;
  // The sample count, not the stored value, marks the first sample, because 0 is a valid decode
  // count.
  if (o.samples == 0) o.first_mdec_decode_count = m.mdec_decode_count;
  ++o.samples;
  if (m.mdec_decode_count > o.max_mdec_decode_count) o.max_mdec_decode_count = m.mdec_decode_count;
  if (m.fmv_active) {
    if (!o.fmv_seen) o.fmv_first_vblank = now;
    o.fmv_seen = true;
    ++o.fmv_active_samples;
    o.fmv_last_vblank = now;
  }
  if (m.xa_streaming) {
    if (!o.xa_seen) o.xa_first_vblank = now;
    o.xa_seen = true;
    ++o.xa_streaming_samples;
    o.xa_last_vblank = now;
  }
  o.last_media = m;
}

void note_loader_state(const LoaderState& loader) {
  ObservationRecord& o = obs();
  o.last_loader = loader;
  const SemanticTransition now = current_state();
  // The comparison is with the last logged entry, not the last call. Once 64 entries exist, a
  // state that differs from the 64th only sets the overflow flag.
  if (o.semantic_transitions.empty() || semantic_differs(o.semantic_transitions.back(), now)) {
    if (o.semantic_transitions.size() >= kSemanticLog) o.semantic_overflow = true;
    else o.semantic_transitions.push_back(now);
  }
  if (!o.last_snapshot.context_valid || o.transitions.size() >= kTransitionLog) return;
  const ReplayTransition t{now, o.last_media.fmv_active, o.last_media.xa_streaming, o.last_media.mdec_decode_count};
  if (o.transitions.empty() || transition_differs(o.transitions.back(), t)) o.transitions.push_back(t);
}

void note_sio_receipt(const SioReceipt& r) {
  ObservationRecord& o = obs();
  o.last_receipt = r;
  // An unchanged poll count means the same pad read reported again: the receipt is stored, but
  // neither counted nor passed on. A first receipt with 0 polls also stops here.
  if (r.polls == o.last_receipt_polls) return;
  o.last_receipt_polls = r.polls;
  // A clear bit is a pressed button. Low 0xFF and high 0xBF give 0xBFFF, whose bit 14 is clear, so
  // the read counts as cross whatever else is held; start counts only when pressed alone.
  const uint16_t w = uint16_t(r.buttons_low | r.buttons_high << 8);
  if ((w & 0x4000) == 0) {
    if (o.cross_count == 0) o.cross_first = o.counters.vblank_latches;
    ++o.cross_count;
    o.cross_last = o.counters.vblank_latches;
  } else if (w == 0xFFFF) {
    ++o.neutral_count;
  } else if (w == 0xFFF7) {
    ++o.start_count;
  } else {
    ++o.other_count;
  }
  replay_on_new_receipt(r);
}

ReplayCounters counters() { return obs().counters; }

}  // namespace input_replay

// Source commit copy-in (see native_copy_in.h). The order matters: the header
// and its limits, the commit kind and the motion, coverage and publication
// references end copy-in at their first failure; the other parts record
// their first failure and go on, so the copy stays as complete as it can be.
#include "render/native_gpu/compile/native_copy_in.h"

#include <stddef.h>
#include <string.h>

#include "game/native_render/commits/temporal_coverage.h"
#include "game/native_render/motion_services.h"

namespace {

// State that outlives one copy-in: record_audit switches all record hashing through fold on or
// off, and key holds the one remembered header that native_commit_matches_cached compares with.
// recipe_audit is only stored and handed back here.
struct Module {
  bool record_audit;
  bool recipe_audit;
  NativeDuplicateKey key;
};
Module s_module;

// Callers that end copy-in return this result as their own, so it has to be false. Without a key
// the blocker carries identity and generation zero.
bool block(NativeSourceCopy* c, uint32_t code, uint32_t index, const ResourceRef* key = nullptr) {
  return native_blocker_set(&c->blocker, code, index, key ? key->identity_id : 0, key ? key->generation : 0);
}

// The digest depends on the order of the folds, so moving a copy step changes the hash of an
// unchanged commit. With the audit off nothing is hashed.
void fold(NativeSourceCopy* c, const void* data, uint64_t length) {
  if (s_module.record_audit) c->running_digest = native_hash_bytes(c->running_digest, data, length);
}
void fold_word(NativeSourceCopy* c, uint64_t w) { fold(c, &w, sizeof(w)); }

// Must pass before any part is copied: the motion, coverage and publication copies append to their
// arrays without a bounds check of their own.
bool within_limits(const SourceCommitHeader& h) {
  return h.pass_count <= NATIVE_COPY_PASSES && h.draw_count <= NATIVE_COPY_DRAWS &&
         h.resource_count <= NATIVE_COPY_RESOURCES && h.surface_edge_count <= NATIVE_COPY_SURFACE_EDGES &&
         h.ui_node_count <= NATIVE_COPY_UI_NODES && h.ui_glyph_run_count <= NATIVE_COPY_GLYPH_RUNS &&
         h.ui_glyph_placement_count <= NATIVE_COPY_GLYPH_PLACEMENTS &&
         h.native_operation_count <= NATIVE_COPY_NATIVE_OPERATIONS &&
         h.motion_resource_count <= NATIVE_COPY_REFERENCES && h.temporal_coverage_count <= NATIVE_COPY_REFERENCES &&
         h.temporal_publication_count <= NATIVE_COPY_REFERENCES;
}

// A native work commit may not carry scene or UI parts, and a scene commit may not carry
// operations, motion, coverage or publications. Resources are allowed in both, so resource_count
// is not tested.
bool kind_consistent(const SourceCommitHeader& h) {
  if (h.native_work)
    return h.pass_count == 0 && h.draw_count == 0 && h.surface_edge_count == 0 && h.ui_node_count == 0 &&
           h.ui_glyph_run_count == 0 && h.ui_glyph_placement_count == 0;
  return h.native_operation_count == 0 && h.motion_resource_count == 0 && h.temporal_coverage_count == 0 &&
         h.temporal_publication_count == 0;
}

// The digest counts too: the same identity and generation with other contents is a different
// reference.
bool same_ref(const ResourceSnapshotRef& a, const ResourceSnapshotRef& b) {
  return a.ref.identity_id == b.ref.identity_id && a.ref.generation == b.ref.generation && a.digest == b.digest;
}

// Folded field by field, so only these three values enter the hash and no struct padding does.
void fold_ref(NativeSourceCopy* c, const ResourceSnapshotRef& r) {
  fold_word(c, r.ref.identity_id);
  fold_word(c, r.ref.generation);
  fold_word(c, r.digest);
}

bool copy_motion(uint64_t handle, NativeSourceCopy* c) {
  const SourceCommitHeader& h = c->header;
  for (uint32_t i = 0; i < h.motion_resource_count; ++i) {
    ResourceSnapshotRef r{};
    if (od_render_source_commit_motion_resource_copy(handle, i, &r) != 0)
      return block(c, NATIVE_BLOCKER_RESOURCE_COPY, i);
    // The record must come from the commit's own epoch and scene generation. Only the low 32 bits
    // of the second scope word are compared with the generation.
    const MotionRecord* record = nullptr;
    if (!od_render_motion_view(&record, r) || record->scope_words[0] != h.identity.epoch ||
        uint32_t(record->scope_words[1]) != h.identity.scene_generation)
      return block(c, NATIVE_BLOCKER_VIEW_UNAVAILABLE, i, &r.ref);
    // Appended only after the view check, so each stored reference had a matching record.
    // within_limits has already bounded the index.
    c->motion_ref[c->motion_refs++] = r;
    fold_ref(c, r);
  }
  return true;
}

bool copy_coverage(uint64_t handle, NativeSourceCopy* c) {
  const SourceCommitHeader& h = c->header;
  for (uint32_t i = 0; i < h.temporal_coverage_count; ++i) {
    ResourceSnapshotRef r{};
    if (od_render_source_commit_temporal_coverage_copy(handle, i, &r) != 0)
      return block(c, NATIVE_BLOCKER_RESOURCE_COPY, i);
    TemporalCoverageView view{};
    // This view call reports success as 1, while the copy call above reports it as 0.
    if (od_render_temporal_coverage_view(&view, r) != 1 || !view.header ||
        view.header->epoch != h.identity.epoch || view.header->scene_generation != h.identity.scene_generation)
      return block(c, NATIVE_BLOCKER_VIEW_UNAVAILABLE, i, &r.ref);
    c->coverage_ref[c->coverage_refs++] = r;
    fold_ref(c, r);
  }
  return true;
}

bool copy_publications(uint64_t handle, NativeSourceCopy* c) {
  const SourceCommitHeader& h = c->header;
  uint32_t previous = 0;
  for (uint32_t i = 0; i < h.temporal_publication_count; ++i) {
    TemporalPublication p{};
    // Operation indices must not fall, and may equal the operation count. With 3 operations, the
    // indices 1, 1, 3 pass; 4 is refused, and so is 1 after 2.
    if (od_render_source_commit_temporal_publication_copy(handle, i, &p) != 0 ||
        p.operation_index > h.native_operation_count || p.operation_index < previous)
      return block(c, NATIVE_BLOCKER_RESOURCE_COPY, i);
    previous = p.operation_index;
    bool known = false;
    // Searches the references that copy_coverage stored, so that copy has to run first; otherwise
    // each publication would be refused as unknown.
    for (uint32_t k = 0; k < c->coverage_refs && !known; ++k) known = same_ref(c->coverage_ref[k], p.coverage);
    if (!known) return block(c, NATIVE_BLOCKER_INVALID_RECORD, i);
    c->publication[c->publications++] = p;
    fold(c, &p, sizeof(p));
  }
  return true;
}

// One part list: copy each item, recording the first failure and going on.
template <typename T, typename Copy>
void copy_list(uint64_t handle, NativeSourceCopy* c, uint32_t count, uint32_t capacity, T* out, uint32_t* copied,
               uint32_t blocker, Copy copy) {
  // Failed items leave no gap in the output. With count 3 and item 1 failing, out[0] and out[1]
  // hold items 0 and 2 and copied is 2. The blocker keeps the commit's index, here 1, which can
  // differ from the position in out.
  for (uint32_t i = 0; i < count; ++i) {
    T item;
    // Clears padding as well, because fold hashes the raw bytes of the item.
    memset(&item, 0, sizeof(item));
    if (copy(handle, i, &item) != 0) {
      block(c, blocker, i);
      continue;
    }
    fold(c, &item, sizeof(item));
    if (*copied < capacity) out[*copied] = item;
    ++*copied;
  }
}

// Runs over the entries as packed, so the index in its blockers is the position in the copy, not
// in the commit. An entry that fails keeps view_valid at 0 and the loop goes on to the next one.
void open_resources(NativeSourceCopy* c) {
  for (uint32_t i = 0; i < c->resources && i < NATIVE_COPY_RESOURCES; ++i) {
    NativeResourceEntry& e = c->resource[i];
    if (od_render_resource_view(e.ref.ref.identity_id, e.ref.ref.generation, &e.view) != 0 || !e.view.data ||
        e.view.size == 0) {
      block(c, NATIVE_BLOCKER_VIEW_UNAVAILABLE, i, &e.ref.ref);
      continue;
    }
    // Identity and generation found the view; the digest confirms that its contents are the ones
    // the commit refers to.
    if (e.view.digest != e.ref.digest) {
      block(c, NATIVE_BLOCKER_DIGEST_MISMATCH, i, &e.ref.ref);
      continue;
    }
    e.view_valid = 1;
  }
}

}  // namespace

bool native_source_copy_in(uint64_t handle, NativeSourceCopy* c) {
  // Clears only what is declared before pass; later members keep the bytes of an earlier use. The
  // counters are not reset anywhere else, so they have to lie before pass, and entries beyond a
  // counter must not be read.
  memset(c, 0, offsetof(NativeSourceCopy, pass));
  // Seeded before the first fold, since each fold continues from the running value.
  if (s_module.record_audit) c->running_digest = NATIVE_HASH_SEED;
  if (od_render_source_commit_header_copy(handle, &c->header) != 0) return block(c, NATIVE_BLOCKER_HEADER_COPY, 0);
  const SourceCommitHeader& h = c->header;
  c->target_width = h.display.width;
  c->target_height = h.display.height;
  // The identity and semantic digest are folded before the limit checks, so a commit refused there
  // still has them in its record hash.
  fold_word(c, h.identity.epoch);
  fold_word(c, h.identity.source_sequence);
  fold_word(c, h.identity.guest_vblank);
  fold_word(c, h.identity.guest_cycle);
  fold_word(c, h.identity.scene_generation);
  fold_word(c, h.semantic_digest);
  if (!within_limits(h)) return block(c, NATIVE_BLOCKER_INVALID_RECORD, 0);
  if (!kind_consistent(h)) return block(c, NATIVE_BLOCKER_VRAM_OPERATION, 0);
  // Evaluated left to right, stopping at the first failure. Publications come last because they
  // are checked against the copied coverage references.
  if (!copy_motion(handle, c) || !copy_coverage(handle, c) || !copy_publications(handle, c)) return false;

  copy_list(handle, c, h.pass_count, NATIVE_COPY_PASSES, c->pass, &c->passes, NATIVE_BLOCKER_PASS_COPY,
            od_render_source_commit_pass_copy);
  copy_list(handle, c, h.draw_count, NATIVE_COPY_DRAWS, c->draw, &c->draws, NATIVE_BLOCKER_DRAW_COPY,
            od_render_source_commit_draw_copy);
  for (uint32_t i = 0; i < h.resource_count; ++i) {
    ResourceSnapshotRef r{};
    if (od_render_source_commit_resource_copy(handle, i, &r) != 0) {
      block(c, NATIVE_BLOCKER_RESOURCE_COPY, i);
      continue;
    }
    fold(c, &r, sizeof(r));
    // The entry starts with an empty view and view_valid 0; open_resources fills both once the
    // lists are copied.
    if (c->resources < NATIVE_COPY_RESOURCES) c->resource[c->resources] = NativeResourceEntry{r, {}, 0};
    ++c->resources;
  }
  copy_list(handle, c, h.surface_edge_count, NATIVE_COPY_SURFACE_EDGES, c->surface_edge, &c->surface_edges,
            NATIVE_BLOCKER_EDGE_COPY, od_render_source_commit_surface_edge_copy);
  copy_list(handle, c, h.ui_node_count, NATIVE_COPY_UI_NODES, c->ui_node, &c->ui_nodes, NATIVE_BLOCKER_UI_NODE_COPY,
            od_render_source_commit_ui_node_copy);
  copy_list(handle, c, h.ui_glyph_run_count, NATIVE_COPY_GLYPH_RUNS, c->glyph_run, &c->glyph_runs,
            NATIVE_BLOCKER_GLYPH_RUN_COPY, od_render_source_commit_ui_glyph_run_copy);
  copy_list(handle, c, h.ui_glyph_placement_count, NATIVE_COPY_GLYPH_PLACEMENTS, c->glyph_placement,
            &c->glyph_placements, NATIVE_BLOCKER_GLYPH_PLACEMENT_COPY,
            od_render_source_commit_ui_glyph_placement_copy);
  // Comes after the copies, so a copy failure is recorded ahead of a view or digest failure. It
  // leaves the counters alone and cannot make the copy incomplete.
  open_resources(c);

  // Counts alone decide: 3 passes copied of 4 make the copy incomplete, while a resource whose
  // view failed still counts as copied. Native operations are only limited by the header check and
  // take no part here.
  c->complete = c->passes == h.pass_count && c->draws == h.draw_count && c->resources == h.resource_count &&
                c->motion_refs == h.motion_resource_count && c->coverage_refs == h.temporal_coverage_count &&
                c->publications == h.temporal_publication_count && c->surface_edges == h.surface_edge_count &&
                c->ui_nodes == h.ui_node_count && c->glyph_runs == h.ui_glyph_run_count &&
                c->glyph_placements == h.ui_glyph_placement_count;
  return c->complete != 0;
}

// Keeps the header by value, so the copy may be reused afterwards. A new store replaces the
// previous key.
void native_duplicate_key_store(const NativeSourceCopy& copy) {
  s_module.key.valid = 1;
  s_module.key.header = copy.header;
  s_module.key.target_width = copy.target_width;
}

void native_duplicate_key_clear(void) { s_module.key.valid = 0; }

// Sequence, vblank, cycle, semantic digest and part counts are not compared, so a commit that
// differs only in these still matches. What must agree is the epoch, the scene generation, the
// source key, the target width and the display fields listed.
bool native_commit_matches_cached(const NativeSourceCopy& copy) {
  const NativeDuplicateKey& k = s_module.key;
  if (!k.valid) return false;
  const SourceCommitHeader &a = copy.header, &b = k.header;
  const SourceCommitSourceKey &sa = a.source_key, &sb = b.source_key;
  const SemanticDisplayDescriptor &da = a.display, &db = b.display;
  // A scale of 0 means 1: 0 matches 1 but not 2.
  auto factor = [](uint16_t f) { return f ? f : 1; };
  return a.identity.epoch == b.identity.epoch && a.identity.scene_generation == b.identity.scene_generation &&
         sa.profile == sb.profile && memcmp(sa.identity_words, sb.identity_words, sizeof(sa.identity_words)) == 0 &&
         memcmp(sa.key_words, sb.key_words, sizeof(sa.key_words)) == 0 && sa.kind == sb.kind &&
         copy.target_width == k.target_width && da.width == db.width && da.height == db.height &&
         da.aspect_x == db.aspect_x && da.aspect_y == db.aspect_y && da.is_24bit == db.is_24bit &&
         da.interlaced == db.interlaced && da.display_disabled == db.display_disabled &&
         da.wide_width == db.wide_width && da.wide_height == db.wide_height && da.side_margin == db.side_margin &&
         da.frames_per_second == db.frames_per_second && da.dither_off == db.dither_off &&
         da.depth_plane == db.depth_plane && factor(da.resolution_scale) == factor(db.resolution_scale);
}

void native_compile_set_record_audit(bool on) { s_module.record_audit = on; }
bool native_compile_record_audit(void) { return s_module.record_audit; }
void native_compile_set_recipe_audit(bool on) { s_module.recipe_audit = on; }
bool native_compile_recipe_audit(void) { return s_module.recipe_audit; }

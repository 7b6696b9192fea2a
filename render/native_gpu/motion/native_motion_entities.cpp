// Motion entities: matching the display recipe's motion bindings with the
// previous frame's, binding them to their draws, conflicts, evaluation and
// projection.
#include "render/native_gpu/motion/native_motion_entities.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

namespace {

// Stands in the low 32 bits of a reject's detail when the failure belongs to an entity as a whole
// and no draw index applies.
constexpr uint64_t kNoDraw = 0xFFFFFFFFu;

// Word order is identity, generation, digest, the same order in which native_recipe_motion_triples
// fills a MotionTriple.
ResourceSnapshotRef as_ref(const uint64_t t[3]) { return ResourceSnapshotRef{{t[0], t[1]}, t[2]}; }

bool resolve(const uint64_t t[3], const MotionRecord** rec) { return od_render_motion_view(rec, as_ref(t)) != 0; }

// The entity key names the moving thing (and its model); scope word 3 is the
// producer's frame serial.
uint64_t entity_of(const MotionRecord* r) { return r ? r->entity_key : 0; }
uint64_t sequence_of(const MotionRecord* r) { return r ? r->scope_words[3] : 0; }

// An entity whose current record never resolved is reported with key 0 and sequence 0, since both
// getters accept null.
void reject_for(const NativeMotionEntity* e, const char* reason, uint64_t detail) {
  native_motion_reject(reason, entity_of(e->current_record), sequence_of(e->current_record), detail);
}

// Group in the high half, draw index or kNoDraw in the low half: group 3 with draw 5 gives
// 0x0000000300000005.
uint64_t entity_detail(const NativeMotionEntity* e, uint64_t low) { return uint64_t(e->binding.group) << 32 | low; }

// The same presentation and authority epochs, entity, identity words (source
// words 0 and 1), camera (source word 2) and entry count.
bool continuous(const MotionRecord& a, const MotionRecord& b) {
  // Scope word 3 is left out of the comparison because it is the frame serial and differs between
  // frames.
  return a.scope_words[0] == b.scope_words[0] && a.scope_words[1] == b.scope_words[1] &&
         a.entity_key == b.entity_key && a.source_words[0] == b.source_words[0] &&
         a.source_words[1] == b.source_words[1] && a.entry_count == b.entry_count &&
         a.source_words[2] == b.source_words[2];
}

// One camera (source word 2) seen with two poses or projections.
bool camera_conflict(const MotionRecord& a, const MotionRecord& b) {
  if (a.source_words[2] != b.source_words[2]) return false;
  const bool distance_same = a.projection_distance == b.projection_distance;  // unordered counts as different
  // The pose and offsets are compared by bytes, so any change of bit pattern counts as a conflict,
  // while the distance was compared by value above.
  return memcmp(&a.camera_pose, &b.camera_pose, sizeof a.camera_pose) != 0 ||
         memcmp(&a.screen_offset_x, &b.screen_offset_x, sizeof a.screen_offset_x) != 0 ||
         memcmp(&a.screen_offset_y, &b.screen_offset_y, sizeof a.screen_offset_y) != 0 || !distance_same;
}

// The root of a component's has-unbound-draws flag.
bool root_unbound(const NativeCorrespondence* c, int32_t index) {
  // A negative index means the draw or material has no component, which is treated as having no
  // unbound draws.
  if (!c || !c->components || index < 0) return false;
  // A root is its own parent. Only the root's flag is read, so the walk relies on the parent chain
  // staying in range and ending at such an entry.
  uint32_t i = uint32_t(index);
  while (c->components[i].parent != i) i = c->components[i].parent;
  return c->components[i].has_unbound != 0;
}

int32_t draw_component(const NativeCorrespondence* c, uint32_t draw) {
  if (!c || !c->draw_component || draw >= c->draw_count || c->draw_component[draw] == NATIVE_NO_INDEX) return -1;
  return int32_t(c->draw_component[draw]);
}

// Tests whether a corner in 16.16 fixed point, moved by an offset in pixels, still fits a signed
// 32-bit value. Corner 6553600 (100 pixels) with offset 2.5 gives 6717440 and fits; with offset
// 40000 it gives 2628000000, above 2147483647, and fails. NaN and infinity fail too.
inline bool fits16(double corner, double offset) {
  const double v = offset * 65536.0 + corner;
  return isfinite(v) && v >= -2147483648.0 && v <= 2147483647.0;
}

}  // namespace

bool native_batch_corner(const NativeRecipe* r, const NativeRecipeDraw& d, uint32_t p, uint32_t k,
                         NativeBatchCorner* out) {
  const NativeBatch* b = d.batch;
  if (!b || p >= b->length || k >= 3 || d.motion_index >= r->motion_count) return false;
  const MotionBinding& m = d.motion.binding;
  // These two are written before the last test below, so a false return can leave them set. The
  // vertex is filled only on true.
  out->binding = d.motion_index, out->entry = m.entry_index;
  if (m.triangle_count == OD_RENDER_MOTION_BINDING_MESH) {
    // Corners are 8 payload elements apart, so corner 2 starts at element 16; only the leading x,
    // y, z are copied.
    memcpy(out->vertex, b->entries[p].motion_payload + 8 * k, sizeof out->vertex);
    return true;
  }
  // Only the draw's own triangles have their model vertices in its binding.
  const NativeBatchMaterial* mat = b->materials ? &b->materials[p] : nullptr;
  // A primitive past the binding's triangles, or one whose material names another binding or
  // entry, has no vertices in this draw's binding.
  if (p >= m.triangle_count || (mat && (mat->motion_index != d.motion_index || mat->binding_word != m.entry_index)))
    return false;
  // Model vertices lie three to a triangle: primitive 1, corner 2 reads row 5.
  memcpy(out->vertex, d.motion.model_vertices[3 * p + k], sizeof out->vertex);
  return true;
}

void native_recipe_motion_triples(const NativeRecipe* r, MotionTriple* out) {
  if (!r->motion_count) return;
  memset(out, 0, r->motion_count * sizeof *out);
  for (uint32_t i = 0; i < r->draw_count; ++i) {
    const NativeRecipeDraw& d = r->draws[i];
    // The first draw that names a binding supplies its triple. A nonzero word 0 marks the slot as
    // filled, which is why the array is cleared first.
    if (d.motion_index >= r->motion_count || out[d.motion_index].words[0]) continue;
    const ResourceSnapshotRef& m = d.motion.binding.motion;
    out[d.motion_index] = {{m.ref.identity_id, m.ref.generation, m.digest}};
  }
}

// Folds one draw, or one batch primitive, into the entity's binding. The three tests don't return
// early, so a single call can leave several reject records. Nothing here switches an entity back
// on, so one failing draw settles it for all the others.
void native_motion_check_draw_binding(const NativeRecipe* cached, const NativeRecipe* current,
                                      const NativeRecipeDraw* d, uint32_t index, NativeMotionEntity* e,
                                      NativeDrawBindingKey key, bool same_triple, bool partial) {
  const uint64_t temporal = d->temporal_key;
  const uint32_t coverage = native_draw_coverage_id(current, *d);
  const uint32_t group = key.group;
  const uint64_t detail = uint64_t(group) << 32 | index;
  // Group 0 means no draw has bound the entity yet, so the first one passes. Later ones must agree
  // on all four values: after id 7 with group 2, a draw with id 7 and group 3 is a conflict.
  const bool bound_elsewhere =
      e->binding.group != 0 && (e->binding.group != group || e->binding.interpolation_id != key.id ||
                                e->binding.temporal_key != temporal || e->binding.coverage_id != coverage);
  if (d->semantic.classification != 0 || !same_triple || !key.set || group == 0 || bound_elsewhere) {
    native_entity_switch_off(e);
    reject_for(e, "entity_producer_conflict", detail);
  }
  e->binding.interpolation_id = key.id;
  e->binding.temporal_key = temporal;
  e->binding.coverage_id = coverage;
  e->binding.group = group;
  TemporalCoverageView history{};
  // A temporal key of 0 means there is no temporal binding to continue, so the history test is
  // skipped.
  if (temporal && !native_publication_history_valid(cached, current, temporal, d->temporal_index, &history)) {
    native_entity_switch_off(e);
    reject_for(e, "component_publication_history", detail);
  }
  if (partial) {
    native_entity_switch_off(e);
    reject_for(e, "partial_entity_binding", detail);
  }
}

bool native_motion_entities_build(const NativeRecipe* cached, const NativeRecipe* current,
                                  const NativeCorrespondence* tables, uint64_t epoch, uint32_t scene,
                                  NativeMotionEntity* entities) {
  const uint32_t count = current->motion_count;
  // Without a cached recipe the old list is empty, and each current record that resolves ends as
  // missing_previous_entity.
  std::vector<MotionTriple> cur(count), old(cached ? cached->motion_count : 0);
  native_recipe_motion_triples(current, cur.data());
  if (cached) native_recipe_motion_triples(cached, old.data());
  // Step 1: the cached bindings resolved once.
  std::vector<const MotionRecord*> history(old.size());
  // A cached binding that no longer resolves becomes null, and the matching loop below passes over
  // it.
  for (size_t j = 0; j < old.size(); ++j)
    if (!resolve(old[j].words, &history[j])) history[j] = nullptr;

  for (uint32_t i = 0; i < count; ++i) {
    NativeMotionEntity* e = &entities[i];
    memcpy(e->current, cur[i].words, sizeof e->current);
    // Allocated before any check, so rejected entities own a context as well. On failure the
    // contexts made so far stay in the array for native_motion_entities_free; the later ones are
    // still null because the caller passes zeroed records.
    e->context = static_cast<MotionEvaluation*>(calloc(1, sizeof(MotionEvaluation)));
    if (!e->context) return false;
    const MotionRecord* rec = nullptr;
    // The record must belong to the commit's epoch and scene; the scene is compared with the low
    // 32 bits of scope word 1. Otherwise current_record stays null, which also keeps the entity
    // out of the pair test in step 3.
    if (!resolve(cur[i].words, &rec) || rec->scope_words[0] != epoch || uint32_t(rec->scope_words[1]) != scene) {
      native_motion_reject("current_pose_lifecycle", entity_of(rec), sequence_of(rec), kNoDraw);
      continue;
    }
    e->current_record = rec;
    uint32_t hits = 0;
    // The search runs to the end instead of stopping at the first match, because two cached
    // records with the same entity key make the pairing ambiguous.
    for (size_t j = 0; j < history.size(); ++j) {
      if (!history[j] || history[j]->entity_key != rec->entity_key) continue;
      memcpy(e->previous, old[j].words, sizeof e->previous);
      e->previous_record = history[j];
      ++hits;
    }
    if (hits == 0) {
      native_motion_reject("missing_previous_entity", rec->entity_key, rec->scope_words[3], kNoDraw);
    } else if (hits > 1) {
      native_motion_reject("multiple_previous_poses", rec->entity_key, rec->scope_words[3], kNoDraw);
    } else if (continuous(*e->previous_record, *rec)) {
      // The only place an entity is switched on. The later steps can only switch it off, so they
      // must run after this loop.
      e->ok.store(1, std::memory_order_release);
    } else {
      native_motion_reject("entity_continuity", rec->entity_key, rec->scope_words[3], kNoDraw);
    }
  }

  // Step 2: the draws that bind each entity.
  for (uint32_t i = 0; i < current->draw_count; ++i) {
    const NativeRecipeDraw& d = current->draws[i];
    if (!native_draw_has_motion(d) || d.motion_index >= count) continue;
    const NativeBatch* b = d.batch;
    if (b && b->materials) {
      for (uint32_t p = 0; p < b->length; ++p) {
        const NativeBatchMaterial& m = b->materials[p];
        // Neighbouring primitives with the same material would repeat the same check. The test on
        // p keeps the first primitive from reading before the array.
        if ((p && native_batch_material_duplicate(m, b->materials[p - 1])) || m.motion_index >= count) continue;
        const uint64_t key = native_batch_material_word0(m);
        const int32_t comp =
            tables && tables->components ? native_component_find(tables->components, tables->component_count, key, m.word)
                                         : -1;
        // same_triple is passed as true because no snapshot triple is compared on this path; the
        // material supplies the entity's index and key directly.
        native_motion_check_draw_binding(cached, current, &d, i, &entities[m.motion_index], {key, m.word, m.byte}, true,
                                         root_unbound(tables, comp));
      }
      continue;
    }
    const ResourceSnapshotRef& ref = d.motion.binding.motion;
    const uint64_t* t = cur[d.motion_index].words;
    // Identity and generation are checked against the recipe's motion table, the digest against
    // the triple taken from the first draw with this binding. Two draws that share a binding but
    // differ in digest therefore conflict.
    const bool same = current->motion[d.motion_index].resource_id == ref.ref.identity_id &&
                      current->motion[d.motion_index].version == ref.ref.generation && t[2] == ref.digest;
    // The names cross here: the key's id is the draw's interpolation_scene and its group is the
    // draw's interpolation_id. The partial binding test in step 3 compares them in the same
    // crossed way.
    const NativeDrawBindingKey key{d.semantic.interpolation_scene, d.semantic.interpolation_id,
                                   d.semantic.interpolation_identity_set};
    native_motion_check_draw_binding(cached, current, &d, i, &entities[d.motion_index], key, same,
                                     root_unbound(tables, draw_component(tables, i)));
  }

  // Step 3: unbound entities, shared entity or camera, partial bindings.
  for (uint32_t i = 0; i < count; ++i)
    if (entities[i].binding.group == 0) native_entity_switch_off(&entities[i]);
  for (uint32_t i = 0; i < count; ++i) {
    NativeMotionEntity* a = &entities[i];
    if (!a->current_record) continue;
    // Visits each pair once, for three entities (1,0), (2,0), (2,1). Both sides are switched off,
    // but the reject record names only the later one.
    for (uint32_t j = 0; j < i; ++j) {
      NativeMotionEntity* b = &entities[j];
      if (!b->current_record) continue;
      bool conflict = a->current_record->entity_key == b->current_record->entity_key ||
                      camera_conflict(*a->current_record, *b->current_record);
      // Previous poses are compared only when the current ones agree and both entities found a
      // previous record.
      if (!conflict && a->previous_record && b->previous_record)
        conflict = camera_conflict(*a->previous_record, *b->previous_record);
      if (!conflict) continue;
      native_entity_switch_off(a);
      native_entity_switch_off(b);
      reject_for(a, "camera_or_entity_conflict", entity_detail(a, kNoDraw));
    }
  }
  // Looks for draws without motion that carry an entity's full binding. Such a draw, in this
  // recipe or the cached one, would not move with the rest of the entity, so the entity is
  // dropped.
  for (const NativeRecipe* r : {cached, current}) {
    if (!r) continue;
    for (uint32_t i = 0; i < r->draw_count; ++i) {
      const NativeRecipeDraw& d = r->draws[i];
      if (native_draw_has_motion(d)) continue;
      const uint32_t coverage = native_draw_coverage_id(r, d);
      for (uint32_t k = 0; k < count; ++k) {
        NativeMotionEntity* e = &entities[k];
        if (e->binding.group == 0 || e->binding.group != d.semantic.interpolation_id ||
            e->binding.interpolation_id != d.semantic.interpolation_scene || e->binding.coverage_id != coverage ||
            e->binding.temporal_key != d.temporal_key)
          continue;
        native_entity_switch_off(e);
        reject_for(e, "partial_entity_binding", uint64_t(d.semantic.interpolation_id) << 32 | i);
      }
    }
  }
  return true;
}

void native_motion_entities_free(NativeMotionEntity* entities, uint32_t count) {
  // A null array is accepted. Contexts are cleared after freeing, so a second call does nothing;
  // the array itself stays with the caller.
  for (uint32_t i = 0; entities && i < count; ++i) {
    free(entities[i].context);
    entities[i].context = nullptr;
  }
}

void native_motion_evaluate_poses(const NativeRecipe* r, NativeMotionEntity* entities, bool advance, uint32_t* counter,
                                  double t) {
  for (uint32_t i = 0; i < r->motion_count; ++i) {
    NativeMotionEntity* e = &entities[i];
    if (!native_entity_ok(e) || !e->context) continue;
    if (counter) ++*counter;
    // Advancing passes only the new t, so it depends on the context already holding the pair of
    // records from an earlier evaluation.
    bool ok = advance ? od_render_motion_advance(e->context, t) != 0
                      : od_render_motion_evaluate(e->context, t, as_ref(e->previous), as_ref(e->current)) != 0;
    // A result that is not continuous is accepted only when both triples are identical, that is,
    // when the entity has the same snapshot at both ends.
    if (ok && !e->context->continuous && memcmp(e->current, e->previous, sizeof e->current) != 0) ok = false;
    if (!ok) {
      native_entity_switch_off(e);
      reject_for(e, "pose_evaluation", entity_detail(e, kNoDraw));
    }
  }
}

void native_motion_project_entities(const NativeRecipe* r, NativeMotionEntity* entities, NativeProjectedDraw* outputs,
                                    const NativeSharedVertices* shared) {
  for (uint32_t i = 0; i < r->draw_count; ++i) {
    const NativeRecipeDraw& d = r->draws[i];
    if (!native_draw_has_motion(d) || d.motion_index >= r->motion_count || d.batch) continue;
    NativeMotionEntity* e = &entities[d.motion_index];
    // A draw that failed earlier in this loop has switched the entity off, so its remaining draws
    // are skipped and their outputs are not written.
    if (!native_entity_ok(e) || !e->context) continue;
    NativeProjectedDraw& out = outputs[i];
    // Null when no shared end positions were built; otherwise the draw's corners start at its
    // draw_corner entry.
    const MotionVertexEndpoints* ends =
        shared && shared->corner_endpoints ? shared->corner_endpoints + shared->draw_corner[i] : nullptr;
    out.result = od_render_motion_project_shared(e->context, &d.motion, ends, native_corner_rows(out.primary),
                                                 native_corner_rows(out.secondary));
    bool ok = out.result == 1;
    // Result 1 is accepted as it stands, 0 only if each moved corner passes the range test, and
    // any other value is a failure.
    if (out.result == 0) {
      ok = true;
      const uint32_t triangles = d.motion.binding.triangle_count;
      for (uint32_t t = 0; t < triangles && t < 2 && ok; ++t)
        for (uint32_t k = 0; k < 3 && ok; ++k) {
          const GpuSemanticVertex& v = d.semantic.triangles[t].v[k];
          ok = fits16(v.x, out.primary[t][k][0]) && fits16(v.y, out.primary[t][k][1]);
          // The secondary offsets matter only for projective vertices, where they move the
          // projective payload.
          if (ok && v.projective)
            ok = fits16(v.projective_payload[0], out.secondary[t][k][0]) &&
                 fits16(v.projective_payload[1], out.secondary[t][k][1]);
        }
    }
    if (!ok) {
      native_entity_switch_off(e);
      reject_for(e, "entity_projection", entity_detail(e, i));
    }
  }
}

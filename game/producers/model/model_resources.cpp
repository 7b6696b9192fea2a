// Model resources (see model_resources.h).
//
// Module state: the pending slots (a staged import each, with the source
// copy and the caller's source pointer that commit digests again) and the
// committed records (id, serial and source copy of each commit), both
// growable arrays of 16 at first need, doubled when full, and the
// publication sequence counter. A pending slot always names an import the
// repository holds staged, unless a scene boundary or reset has ended it;
// every failure after staging cancels the import before it returns.
//
// Guest thread only: nothing here takes a lock of its own.
#include "game/producers/model/model_resources.h"

#include <cstdlib>
#include <cstring>

namespace {

struct PendingSlot {
  uint64_t resource_id, serial, sequence;
  ModelResourceSource source;
  const void* source_bytes;
  uint64_t source_length;
  uint64_t resource_digest;
  bool in_use;
};

struct CommittedRecord {
  uint64_t resource_id, serial;
  ModelResourceSource source;
  bool in_use;
};

struct State {
  PendingSlot* pending = nullptr;
  size_t pending_capacity = 0;
  CommittedRecord* committed = nullptr;
  size_t committed_capacity = 0;
  uint64_t sequence = 1;  // 0 once it has wrapped: publication refused
};

State g_state;

constexpr size_t kFirstCapacity = 16;
constexpr uint32_t kMaxAccessKind = 5;

// Repository codes 1..7 and above, as this module reports them.
int mapped(int repository_code) {
  static const int kMap[8] = {0, 1, 5, 6, 6, 7, 7, 8};
  if (repository_code < 0) return OD_RENDER_MODEL_RESOURCE_REPOSITORY;
  return repository_code <= 7 ? kMap[repository_code] : OD_RENDER_MODEL_RESOURCE_REPOSITORY;
}

bool all_zero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

// The rules the identity and begin share (the owner word is checked apart:
// begin refuses it with 2, the identity with 1).
bool source_fields_valid(const ModelResourceSource& s) {
  return s.token != 0 && (s.kind == 1 || s.kind == 2) && !all_zero(s.content_digest, sizeof s.content_digest) &&
         s.range_length != 0 && s.range_digest != 0 && s.range_offset + s.range_length >= s.range_offset;
}

void put_u64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}

uint64_t fnv1a(const uint8_t* p, size_t n, uint64_t basis) {
  uint64_t h = basis;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

CapabilityRef capability_of(const ModelResourceSource& s) {
  CapabilityRef r{};
  r.kind = s.kind;
  r.holder = s.owner;
  r.capability_id = s.token;
  return r;
}

// The owner capability must name exactly this source range.
bool capability_grants(const ModelResourcePublish& req) {
  const ModelResourceSource& s = req.source;
  const CapabilityRef ref = capability_of(s);
  ResourceCapabilityDesc d{};
  if (od_render_resource_capability_validate(&ref, req.access_kind, req.access_token, &d) != 0) return false;
  return d.kind == OD_RENDER_CAPABILITY_OWNER &&
         std::memcmp(d.resource_identity.bytes, s.content_digest, sizeof s.content_digest) == 0 &&
         d.locator == s.range_offset && d.resource_size == s.range_length && d.resource_digest == s.range_digest;
}

// Grows a zero-initialised array to 16 or twice its size; false when out of
// memory (the old array stays).
template <typename T>
bool grow(T** items, size_t* capacity) {
  const size_t n = *capacity ? *capacity * 2 : kFirstCapacity;
  T* grown = static_cast<T*>(std::realloc(*items, n * sizeof(T)));
  if (!grown) return false;
  std::memset(grown + *capacity, 0, (n - *capacity) * sizeof(T));
  *items = grown;
  *capacity = n;
  return true;
}

PendingSlot* pending_of(const ModelResourcePending& ref) {
  State& s = g_state;
  for (size_t i = 0; i < s.pending_capacity; ++i) {
    PendingSlot& p = s.pending[i];
    if (p.in_use && p.sequence == ref.sequence && p.serial == ref.serial && p.resource_id == ref.resource_id) return &p;
  }
  return nullptr;
}

PendingSlot* free_pending_slot() {
  State& s = g_state;
  for (size_t i = 0; i < s.pending_capacity; ++i)
    if (!s.pending[i].in_use) return &s.pending[i];
  const size_t first_new = s.pending_capacity;
  return grow(&s.pending, &s.pending_capacity) ? &s.pending[first_new] : nullptr;
}

bool id_pending(uint64_t id) {
  const State& s = g_state;
  for (size_t i = 0; i < s.pending_capacity; ++i)
    if (s.pending[i].in_use && s.pending[i].resource_id == id) return true;
  return false;
}

bool repository_finds(uint64_t id, uint64_t serial) {
  ResourceView v{};
  return od_render_resource_view(id, serial, &v) == 0;
}

// The record for a commit: the one already holding id and serial, else the
// first free one or one whose resource has gone (cleared), else a new one.
CommittedRecord* committed_slot_for(uint64_t id, uint64_t serial) {
  State& s = g_state;
  for (size_t i = 0; i < s.committed_capacity; ++i) {
    CommittedRecord& c = s.committed[i];
    if (c.in_use && c.resource_id == id && c.serial == serial) return &c;
  }
  for (size_t i = 0; i < s.committed_capacity; ++i) {
    CommittedRecord& c = s.committed[i];
    if (!c.in_use || !repository_finds(c.resource_id, c.serial)) {
      std::memset(&c, 0, sizeof c);
      return &c;
    }
  }
  const size_t first_new = s.committed_capacity;
  return grow(&s.committed, &s.committed_capacity) ? &s.committed[first_new] : nullptr;
}

const CommittedRecord* committed_of(uint64_t id, uint64_t serial) {
  const State& s = g_state;
  for (size_t i = 0; i < s.committed_capacity; ++i) {
    const CommittedRecord& c = s.committed[i];
    if (c.in_use && c.resource_id == id && c.serial == serial) return &c;
  }
  return nullptr;
}

// Cancels the slot's import when the repository still holds it staged; the
// repository's result (0 when there was nothing left to cancel).
int cancel_if_staged(const PendingSlot& p) {
  ResourceView v{};
  if (int code = od_render_resource_view(p.resource_id, p.serial, &v)) return code;
  if (v.state != OD_RENDER_RESOURCE_STAGED || v.current) return 0;
  return od_render_resource_import_cancel(p.resource_id, p.serial);
}

// Drops a pending slot's staged import (when it still is one) and frees the
// slot; the repository's result.
int cancel_and_free(PendingSlot& p) {
  const int code = cancel_if_staged(p);
  std::memset(&p, 0, sizeof p);
  return code;
}

// The first step of begin: 0 when the request may go on.
int request_check(const ModelResourcePublish* req, const ModelResourcePending* out) {
  if (!req || !out || req->source.owner == 0 || req->owner == 0) return OD_RENDER_MODEL_RESOURCE_REFUSED;
  const ModelResourceSource& s = req->source;
  if (!source_fields_valid(s) || !req->source_bytes || req->source_length != s.range_length || !req->resource_bytes ||
      !req->resource_length || !req->resource_digest || !req->access_token || req->access_kind > kMaxAccessKind)
    return OD_RENDER_MODEL_RESOURCE_INVALID;
  if (req->owner != s.owner) return OD_RENDER_MODEL_RESOURCE_OWNER_MISMATCH;
  return OD_RENDER_MODEL_RESOURCE_OK;
}

// Ends every pending import the repository still holds staged.
void cancel_pending() {
  State& s = g_state;
  for (size_t i = 0; i < s.pending_capacity; ++i) {
    if (s.pending[i].in_use) cancel_and_free(s.pending[i]);
  }
}

}  // namespace

int od_render_model_resource_identity(const ModelResourceSource* source, ResourceIdentity* out) {
  if (!source || !out || source->owner == 0 || !source_fields_valid(*source)) return 1;
  static const char kTag[] = "od-model-source-range-v1";
  uint8_t key[72];
  std::memcpy(key, kTag, 24);
  std::memcpy(key + 24, source->content_digest, 32);
  put_u64(key + 56, source->range_offset);
  put_u64(key + 64, source->range_length);
  static const uint64_t kBases[4] = {0x14650FB0739D0383ull, 0x100000001B3ull, 0x6C62272E07BB0142ull,
                                     0x85EBCA77C2B2AE63ull};
  for (int i = 0; i < 4; ++i) put_u64(out->bytes + 8 * i, fnv1a(key, sizeof key, kBases[i]));
  return od_render_resource_identity_id(out) == 0 ? 1 : 0;
}

int od_render_model_resource_publish_begin(const ModelResourcePublish* req, ModelResourcePending* out) {
  if (int code = request_check(req, out)) return code;
  const ModelResourceSource& src = req->source;
  if (!capability_grants(*req)) return OD_RENDER_MODEL_RESOURCE_REFUSED;
  if (od_render_resource_digest(req->source_bytes, req->source_length) != src.range_digest)
    return OD_RENDER_MODEL_RESOURCE_SOURCE_DIGEST;
  if (od_render_resource_digest(req->resource_bytes, req->resource_length) != req->resource_digest)
    return OD_RENDER_MODEL_RESOURCE_RESOURCE_DIGEST;

  ResourceIdentity identity{};
  if (od_render_model_resource_identity(&src, &identity)) return OD_RENDER_MODEL_RESOURCE_INVALID;
  const uint64_t id = od_render_resource_identity_id(&identity);
  if (id_pending(id)) return OD_RENDER_MODEL_RESOURCE_CONFLICT;
  PendingSlot* slot = free_pending_slot();
  if (!slot) return OD_RENDER_MODEL_RESOURCE_EXHAUSTED;

  ResourceImport in{};
  in.identity_id = id;
  in.kind = OD_RENDER_RESOURCE_NATIVE;
  in.lifetime_class = req->access_kind;
  in.owner_scope = req->access_token;
  in.mode = OD_RENDER_IMPORT_STAGED;
  in.capability = capability_of(src);
  in.expected_digest = req->resource_digest;
  in.data = req->resource_bytes;
  in.size = req->resource_length;
  in.identity = identity;
  ResourceRef staged{};
  if (int code = od_render_resource_import_begin(&in, &staged)) return mapped(code);

  State& s = g_state;
  if (s.sequence == 0) {
    od_render_resource_import_cancel(staged.identity_id, staged.generation);
    return OD_RENDER_MODEL_RESOURCE_EXHAUSTED;
  }
  *slot = PendingSlot{staged.identity_id, staged.generation, s.sequence++, src, req->source_bytes,
                      req->source_length, req->resource_digest, true};
  *out = ModelResourcePending{slot->resource_id, slot->serial, slot->sequence};
  return OD_RENDER_MODEL_RESOURCE_OK;
}

int od_render_model_resource_publish_commit(ModelResourceCommitted* out, const ModelResourcePending* pending) {
  PendingSlot* p = pending ? pending_of(*pending) : nullptr;
  if (!p) return out ? OD_RENDER_MODEL_RESOURCE_NOT_FOUND : OD_RENDER_MODEL_RESOURCE_INVALID;
  if (!out) return OD_RENDER_MODEL_RESOURCE_INVALID;
  if (od_render_resource_digest(p->source_bytes, p->source_length) != p->source.range_digest) {
    cancel_and_free(*p);
    return OD_RENDER_MODEL_RESOURCE_SOURCE_DIGEST;
  }
  CommittedRecord* c = committed_slot_for(p->resource_id, p->serial);
  if (!c) {
    cancel_and_free(*p);
    return OD_RENDER_MODEL_RESOURCE_EXHAUSTED;
  }
  if (int code = od_render_resource_import_commit(p->resource_id, p->serial)) {
    cancel_and_free(*p);
    return mapped(code);
  }
  *c = CommittedRecord{p->resource_id, p->serial, p->source, true};
  *out = ModelResourceCommitted{p->resource_id, p->serial, p->resource_digest, p->source.owner};
  std::memset(p, 0, sizeof *p);
  return OD_RENDER_MODEL_RESOURCE_OK;
}

int od_render_model_resource_publish_cancel(const ModelResourcePending* pending) {
  PendingSlot* p = pending ? pending_of(*pending) : nullptr;
  if (!p) return OD_RENDER_MODEL_RESOURCE_NOT_FOUND;
  return mapped(cancel_and_free(*p));
}

int od_render_model_resource_retire_current(uint64_t resource_id, uint64_t serial) {
  if (!resource_id || !serial) return OD_RENDER_MODEL_RESOURCE_INVALID;
  if (!committed_of(resource_id, serial)) return OD_RENDER_MODEL_RESOURCE_NOT_FOUND;
  return mapped(od_render_resource_retire_current(resource_id, serial));
}

int od_render_model_resource_view(uint64_t resource_id, uint64_t serial, ModelResourceView* out) {
  if (!out) return OD_RENDER_MODEL_RESOURCE_INVALID;
  ResourceView v{};
  if (int code = od_render_resource_view(resource_id, serial, &v)) return mapped(code);
  const CommittedRecord* c = committed_of(resource_id, serial);
  if (!c) return OD_RENDER_MODEL_RESOURCE_NOT_FOUND;
  const ModelResourceSource& s = c->source;
  const uint32_t expected_kind = s.kind == 1 ? 1u : 2u;
  if (v.kind != OD_RENDER_RESOURCE_NATIVE || v.capability.ambient || v.capability.kind != expected_kind ||
      v.capability.holder != s.owner)
    return OD_RENDER_MODEL_RESOURCE_NOT_FOUND;
  out->resource = v;
  out->kind = s.kind;
  std::memcpy(out->content_digest, s.content_digest, sizeof out->content_digest);
  out->range_offset = s.range_offset;
  out->range_length = s.range_length;
  out->owner = s.owner;
  return OD_RENDER_MODEL_RESOURCE_OK;
}

void od_render_model_resources_scene_boundary() { cancel_pending(); }

void od_render_model_resources_reset() {
  cancel_pending();
  State& s = g_state;
  std::free(s.pending);
  std::free(s.committed);
  s.pending = nullptr;
  s.committed = nullptr;
  s.pending_capacity = s.committed_capacity = 0;
}

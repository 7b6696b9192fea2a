// The service tables the composition hands out, refilled with the same
// constants before every use.
#pragma once

#include "game/authority/proofs/local_producer_auth.h"
#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/submission/render_submission.h"
#include "game/native_render/submission/resolver_registry.h"

// Ids 1 and 2 the overlay FT4 producer, 3 the field zoom; null otherwise.
const LocalProducerOps* composition_local_producer_ops(uint32_t id);
const MissResolverTable* composition_resolver_table();
const SharedPacketServices* composition_gpu_environment_services();
const SubmissionServices* composition_submission_services();
GuestRenderResolvedSemanticObserver composition_resolved_semantic_observer();

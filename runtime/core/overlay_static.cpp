// Static overlay dispatch, runtime side (see overlay_static.h): counters and
// the candidate test of a case. Code comparisons go to the overlay loader
// (psx_overlay_static_code_matches), which may memoise them.
#include "runtime/core/overlay_static.h"

#include "runtime/core/overlays/overlay_loader.h"

// Chooses the translated function whose source bytes are in guest RAM now and runs it, and answers
// position and identity queries over tables the caller passes in. psx_overlay_static_run_case
// hashes the candidates, asks the loader for leave and then calls the match. The known_in query
// hashes too, while code_in and write_overlaps_in only compare addresses and image records. The
// seven counters are the only state kept here, and the two stats functions copy them out.
PSX_DEFINE uint64_t psx_ov_static_checks = 0;
PSX_DEFINE uint64_t psx_ov_static_hits = 0;
PSX_DEFINE uint64_t psx_ov_static_variant_misses = 0;
PSX_DEFINE uint64_t psx_ov_static_address_misses = 0;
PSX_DEFINE uint64_t psx_ov_static_image_checks = 0;
PSX_DEFINE uint64_t psx_ov_static_image_hits = 0;
PSX_DEFINE uint64_t psx_ov_static_image_misses = 0;

int psx_overlay_static_run_case(PsxCpuContext* ctx, uint32_t k, uint32_t address, const PsxGameIdentity* identity,
                                const PsxOverlayStaticFunction* const* candidates, uint32_t count) {
  const PsxOverlayStaticFunction* match = nullptr;
  // The loop does not stop at the first match, because a second one makes the choice ambiguous and
  // must be seen before anything runs.
  for (uint32_t i = 0; i < count; ++i) {
    const PsxOverlayStaticFunction* f = candidates[i];
    ++psx_ov_static_checks;
    if (!psx_overlay_static_code_matches(f->ranges, f->range_count, f->digest)) {
      ++psx_ov_static_variant_misses;
      continue;
    }
    if (match) {  // two images hold the same bytes here: refuse
      ++psx_ov_static_variant_misses;
      return 0;
    }
    match = f;
  }
  if (!match) return 0;
  // A query without a context ends here: it counts checks and variant misses but no hit, and the
  // loader is not asked.
  if (!ctx) return 1;
  const PsxOverlayStaticImage* img = match->image;
  if (!psx_overlay_static_note_candidate_dispatch(match->ranges, match->range_count, match->digest, img->record.load,
                                                  img->record.size, 1, img->record.digest, identity, img->constant,
                                                  match->entry, address))
    return 0;
  // For a target inside the function, pending_pc carries the wanted address into match->fn. With
  // entry 0x80100000 and k 0x80100040 it becomes 0x80100040.
  if (k != match->entry) ctx->pending_pc = k;
  ++psx_ov_static_hits;
  match->fn(ctx);
  return 1;
}

int psx_overlay_static_address_miss(void) {
  ++psx_ov_static_address_misses;
  return 0;
}

int psx_overlay_static_known_in(const PsxOverlayStaticFunction* functions, uint32_t count, uint32_t phys) {
  for (uint32_t i = 0; i < count; ++i) {
    const PsxOverlayStaticFunction& f = functions[i];
    bool inside = false;
    // The unsigned subtraction tests both ends at once: for a range at 0x1000, phys 0xFF0 wraps to
    // 0xFFFFFFF0 and is outside. Only functions that contain phys are hashed.
    for (uint32_t r = 0; r < f.range_count && !inside; ++r)
      inside = phys - (f.ranges[r].address & 0x1FFFFFFFu) < f.ranges[r].length;
    if (!inside) continue;
    ++psx_ov_static_image_checks;
    if (psx_overlay_static_code_matches(f.ranges, f.range_count, f.digest)) {
      ++psx_ov_static_image_hits;
      return 1;
    }
    // Another image may have a function at the same place, so the search goes on.
    ++psx_ov_static_image_misses;
  }
  return 0;
}

int psx_overlay_static_code_in(const PsxOverlayStaticImage* images, uint32_t count, uint32_t phys) {
  for (uint32_t i = 0; i < count; ++i)
    for (uint32_t c = 0; c < images[i].code_count; ++c)
      if (phys - images[i].code[c].address < images[i].code[c].length) return 1;
  return 0;
}

uint32_t psx_overlay_static_write_overlaps_in(const PsxOverlayStaticImage* images, uint32_t count,
                                              const uint64_t digest[4], uint32_t load, uint32_t size,
                                              uint32_t address, uint32_t length) {
  // Only the write address is masked; the code ranges of an image are physical already.
  const uint32_t a = address & 0x1FFFFFFFu;
  for (uint32_t i = 0; i < count; ++i) {
    const PsxOverlayImageRecord& r = images[i].record;
    if (r.load != load || r.size != size || !digest || r.digest[0] != digest[0] || r.digest[1] != digest[1] ||
        r.digest[2] != digest[2] || r.digest[3] != digest[3])
      continue;
    // Tested after the image is identified, so an unknown image still gives 0xFFFFFFFF for an
    // empty write.
    if (length == 0) return 0;
    // 64 bits keep the end from wrapping. Ends are exclusive: 4 bytes written at 0xFFC end at
    // 0x1000 and do not touch a range that starts there.
    const uint64_t end = uint64_t(a) + length;
    for (uint32_t c = 0; c < images[i].code_count; ++c) {
      const uint64_t lo = images[i].code[c].address, hi = lo + images[i].code[c].length;
      if (a < hi && end > lo) return 1;
    }
    return 0;
  }
  // No record has this load address, size and digest, or digest is null.
  return 0xFFFFFFFFu;
}

void psx_overlay_static_get_stats(uint64_t* checks, uint64_t* hits, uint64_t* variant_misses,
                                  uint64_t* address_misses) {
  if (checks) *checks = psx_ov_static_checks;
  if (hits) *hits = psx_ov_static_hits;
  if (variant_misses) *variant_misses = psx_ov_static_variant_misses;
  if (address_misses) *address_misses = psx_ov_static_address_misses;
}

void psx_overlay_static_image_get_stats(uint64_t* checks, uint64_t* hits, uint64_t* misses) {
  if (checks) *checks = psx_ov_static_image_checks;
  if (hits) *hits = psx_ov_static_image_hits;
  if (misses) *misses = psx_ov_static_image_misses;
}

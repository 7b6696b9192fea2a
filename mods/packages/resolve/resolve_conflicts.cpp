// The checks across packages, in their order: derived-disc providers, partial
// hook ranges, hooks against executable writes and against each other,
// plugin ids, the indexed-file slots, the shape and conflicts of writes,
// overlays against writes and overlays, and the indexed-file combination
// rules. Entries that touch the same bytes must agree byte for byte; exact
// duplicates fold into one; otherwise the later entry in plan order is
// dropped with a diagnostic naming both. Native modules are never dropped:
// their messages alone make the plan not ok.
#include <algorithm>
#include <limits>
#include <map>

#include "mods/packages/resolve/resolve.h"

namespace CorvaneV4 {

namespace {

// Hooks and the executable writes compared with them meet on the physical
// address: a guest address with any of its top three bits set is the same
// byte as without them.
constexpr uint64_t kPhysicalMask = 0x1FFFFFFF;

// The exclusive end stops at the largest 64-bit value instead of wrapping to a small one, which
// would make a run near the top of the address space seem to meet nothing.
uint64_t run_end(const ModByteRun& run) {
  const uint64_t n = run.bytes->size();
  return run.address > std::numeric_limits<uint64_t>::max() - n ? std::numeric_limits<uint64_t>::max()
                                                                 : run.address + n;
}

// The first address inside both runs where their bytes differ.
bool first_difference(const ModByteRun& a, const ModByteRun& b, uint64_t& address) {
  // The overlap goes from the later start to the earlier end. Runs that lie apart give an empty
  // loop, so the result is false and `address` keeps its old value. With 01 02 03 at 0x10 and 04
  // at 0x12, the overlap is the byte 0x12, where 03 and 04 differ.
  const uint64_t start = std::max(a.address, b.address), end = std::min(run_end(a), run_end(b));
  for (uint64_t x = start; x < end; ++x) {
    if ((*a.bytes)[x - a.address] != (*b.bytes)[x - b.address]) {
      address = x;
      return true;
    }
  }
  return false;
}

// Calls `visit` with each run the write writes, placed from `base` (its
// address, or that masked), until one returns true.
template <typename Visit>
bool any_written_run(const ModResolution::Write& w, uint64_t base, Visit&& visit) {
  // Without fields the whole replacement is one run; with fields each is its own run, and the
  // bytes between them are guarded but not written.
  if (w.fields.empty()) return visit(ModByteRun{base, &w.replacement});
  for (const auto& f : w.fields)
    if (visit(ModByteRun{base + f.offset, &f.bytes})) return true;
  return false;
}

// Ends are exclusive, so neighbours that merely touch do not meet: 0x10 to 0x14 and 0x14 to 0x18
// share no byte.
bool ranges_meet(const ModByteRun& a, const ModByteRun& b) {
  return a.address < run_end(b) && b.address < run_end(a);
}

std::string origin(const std::string& package, const std::string& feature) { return package + "/" + feature; }

std::string hex(uint64_t value) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  // The lowest digit comes out first, so each goes in front: 0x1f gives f, then 1f. Testing at the
  // end lets zero print as 0, not as an empty string.
  do {
    out.insert(out.begin(), kDigits[value & 15]);
    value >>= 4;
  } while (value);
  return out;
}

// Step 1.
void check_derived_discs(ModResolution& plan) {
  if (plan.derived_discs.size() < 2) return;
  std::string ids;
  for (const auto& d : plan.derived_discs) ids += (ids.empty() ? "" : ", ") + d.package_id;
  plan.errors.push_back("more than one derived-disc provider is active: " + ids);
}

// Steps 2 and 3: partial ranges, whole-function entries inside them, guards
// against executable writes, and hooks sharing an address.
void check_native_hooks(ModResolution& plan) {
  std::map<uint64_t, uint64_t> ranges;  // start -> end, masked; the first of a start stays
  // The ranges of every module are gathered before any hook entry is tested, since a function hook
  // in the first module may lie inside a range from the last.
  for (const auto& m : plan.native_modules) {
    for (const ModNativeHook& h : m.module.hooks) {
      if (h.resume_address == 0) continue;
      const uint64_t start = h.address & kPhysicalMask, end = h.resume_address & kPhysicalMask;
      // The two neighbours are enough, because the stored ranges are disjoint until an overlap is
      // reported. With 0x100 to 0x120 stored, a new 0x110 to 0x130 has no later neighbour, but the
      // previous range ends at 0x120, past 0x110, so they overlap.
      const auto later = ranges.lower_bound(start);
      bool overlaps = later != ranges.end() && later->first < end;
      if (!overlaps && later != ranges.begin()) overlaps = std::prev(later)->second > start;
      if (overlaps) plan.errors.push_back(m.package_id + ": partial native hook ranges overlap");
      ranges.emplace(start, end);
    }
  }

  // Both pointers lead into plan.native_modules, which must not change size while `seen` is in
  // use; adding diagnostics does not touch it.
  struct Seen {
    const ModResolution::NativeModule* module;
    const ModNativeHook* hook;
  };
  std::map<uint64_t, Seen> seen;
  for (const auto& m : plan.native_modules) {
    for (const ModNativeHook& h : m.module.hooks) {
      const uint64_t a = h.address & kPhysicalMask;
      const std::string subject = "native-hook:" + std::to_string(a);
      if (h.resume_address == 0) {
        // Overlapping ranges are stored too, so an earlier one may reach further than the nearest;
        // hence the walk from the lowest start. An address at a range's start is inside, one at
        // its end is not.
        for (auto r = ranges.begin(); r != ranges.end() && r->first <= a; ++r) {
          if (a < r->second) {
            plan.errors.push_back(m.package_id + ": function hook entry lies inside a partial replacement range");
            break;
          }
        }
      }
      const ModByteRun guard{a, &h.expected};
      // The hook's expected bytes are compared with what a write puts there, not with the write's
      // own guard. Writes that check_writes would later drop still count here.
      for (const auto& w : plan.writes) {
        if (w.target != ModPatchTarget::MainExe) continue;
        uint64_t at = 0;
        if (any_written_run(w, w.address & kPhysicalMask,
                            [&](const ModByteRun& run) { return first_difference(guard, run, at); }))
          mod_add_diagnostic(plan, m.package_id + ": native hook guard conflicts with executable patch from " +
                                       w.package_id,
                             subject, m.package_id, m.module.feature, w.package_id, w.feature_id);
      }
      const auto [there, added] = seen.try_emplace(a, Seen{&m, &h});
      if (added) continue;
      const ModNativeHook& other = *there->second.hook;
      // Hooks at one address may expect different lengths; the bytes they share must agree, and so
      // must their resume addresses.
      const size_t shorter = std::min(h.expected.size(), other.expected.size());
      if (h.resume_address != other.resume_address ||
          !std::equal(h.expected.begin(), h.expected.begin() + static_cast<ptrdiff_t>(shorter),
                      other.expected.begin()))
        mod_add_diagnostic(plan, m.package_id + ": incompatible expected bytes for " + subject, subject, m.package_id,
                           m.module.feature, there->second.module->package_id,
                           there->second.module->module.feature);
      // The longer one takes the place so that later hooks are compared on more bytes: with
      // lengths 4, 8 and 8, the third is checked on 8 bytes instead of 4.
      if (h.expected.size() > other.expected.size()) there->second = Seen{&m, &h};
    }
  }
}

// Step 4: one plugin per id.
void check_plugins(ModResolution& plan) {
  std::vector<ModResolution::Plugin> kept;
  for (auto& p : plan.plugins) {
    const auto k = std::find_if(kept.begin(), kept.end(), [&](const auto& x) { return x.plugin_id == p.plugin_id; });
    if (k == kept.end()) {
      kept.push_back(std::move(p));
    } else if (k->package_id != p.package_id || k->feature_id != p.feature_id) {
      const std::string subject = "plugin:" + p.plugin_id;
      mod_add_diagnostic(plan,
                         origin(p.package_id, p.feature_id) + " collides at " + subject + " with " +
                             origin(k->package_id, k->feature_id),
                         subject, p.package_id, p.feature_id, k->package_id, k->feature_id);
    }
  }
  plan.plugins = std::move(kept);
}

bool well_formed(const ModResolution::Write& w) {
  if (w.expected.empty()) return false;
  if (w.fields.empty()) return w.replacement.size() == w.expected.size();
  if (!w.replacement.empty()) return false;
  uint64_t previous_end = 0;
  for (const auto& f : w.fields) {
    const uint64_t guard = w.expected.size();
    // The offset is tested against the guard size before the subtraction, which could otherwise
    // wrap. With an 8-byte guard, 4 bytes at offset 6 fail because 2 are left. Fields must also
    // ascend without overlapping, though they may touch.
    if (f.bytes.empty() || f.offset > guard || guard - f.offset < f.bytes.size() || f.offset < previous_end)
      return false;
    previous_end = f.offset + f.bytes.size();
  }
  return true;
}

// The target is not compared, so callers must pair writes of one target. A whole replacement and a
// field form that write the same bytes do not count as the same.
bool same_write(const ModResolution::Write& a, const ModResolution::Write& b) {
  if (a.address != b.address || a.expected != b.expected || a.replacement != b.replacement ||
      a.fields.size() != b.fields.size())
    return false;
  for (size_t i = 0; i < a.fields.size(); ++i)
    if (a.fields[i].offset != b.fields[i].offset || a.fields[i].bytes != b.fields[i].bytes) return false;
  return true;
}

// Whether `w` may join the kept writes `k`; adds the diagnostic when not.
bool write_fits(ModResolution& plan, const ModResolution::Write& w, const ModResolution::Write& k) {
  // An exact duplicate is refused without a diagnostic, so it folds into the kept write and the
  // plan can still be ok.
  if (same_write(w, k)) return false;
  const auto conflict = [&](const char* how, uint64_t at) {
    const std::string subject = mod_location_text(w.target, at, at);
    mod_add_diagnostic(plan,
                       origin(w.package_id, w.feature_id) + how + subject + " with " +
                           origin(k.package_id, k.feature_id),
                       subject, w.package_id, w.feature_id, k.package_id, k.feature_id);
    return false;
  };
  // Both passed the shape check, so every written run lies inside its guard:
  // writes whose guards do not meet cannot conflict.
  const ModByteRun w_guard{w.address, &w.expected}, k_guard{k.address, &k.expected};
  if (!ranges_meet(w_guard, k_guard)) return true;
  uint64_t at = 0;
  // Guards state what the bytes are beforehand, so two that disagree on a shared byte cannot both
  // hold, even if neither write changes that byte.
  if (first_difference(w_guard, k_guard, at)) return conflict(" has an incompatible guard at ", at);
  // Bytes written by just one of the two are no conflict; only those both write must agree.
  if (any_written_run(k, k.address, [&](const ModByteRun& run) {
        return mod_write_ranges_overlap(w, run.address, run.bytes->size()) && mod_first_written_difference(w, run, at);
      }))
    return conflict(" collides at ", at);
  return true;
}

// Step 6.
void check_writes(ModResolution& plan) {
  std::vector<ModResolution::Write> kept;
  for (auto& w : plan.writes) {
    if (!well_formed(w)) {
      plan.errors.push_back(origin(w.package_id, w.feature_id) + ": resolver emitted invalid write");
      continue;
    }
    bool fits = true;
    // Only kept writes are compared, so a dropped one cannot push out a later one.
    for (const auto& k : kept)
      if (k.target == w.target && !(fits = write_fits(plan, w, k))) break;
    if (fits) kept.push_back(std::move(w));
  }
  plan.writes = std::move(kept);
}

// Step 7.
void check_overlays(ModResolution& plan) {
  std::vector<ModResolution::Overlay> kept;
  for (auto& o : plan.overlays) {
    const ModByteRun range{o.offset, &o.payload.bytes()};
    const auto conflict = [&](uint64_t at, const std::string& package, const std::string& feature) {
      const std::string subject = mod_location_text(o.target, at, at);
      mod_add_diagnostic(plan,
                         origin(o.package_id, o.feature_id) + " collides at " + subject + " with " +
                             origin(package, feature),
                         subject, o.package_id, o.feature_id, package, feature);
    };
    bool fits = true;
    uint64_t at = 0;
    // These are the writes check_writes kept. The guard is just a quick way to rule out distant
    // writes; the payload must match the bytes actually written.
    for (const auto& k : plan.writes) {
      if (k.target != o.target || !ranges_meet(range, {k.address, &k.expected}) ||
          !mod_first_written_difference(k, range, at))
        continue;
      conflict(at, k.package_id, k.feature_id);
      fits = false;
      break;
    }
    for (size_t j = 0; fits && j < kept.size(); ++j) {
      const auto& other = kept[j];
      if (other.target != o.target) continue;
      // An exact repeat folds silently. Overlays that overlap with equal bytes but are not exact
      // repeats both stay.
      if (other.offset == o.offset && other.payload == o.payload && other.expected_sha256 == o.expected_sha256) {
        fits = false;
      } else if (first_difference(range, {other.offset, &other.payload.bytes()}, at)) {
        conflict(at, other.package_id, other.feature_id);
        fits = false;
      }
    }
    if (fits) kept.push_back(std::move(o));
  }
  plan.overlays = std::move(kept);
}

}  // namespace

// The checks above pass one address twice, which names a single byte with an exclusive end: 0x1f
// in the executable gives main_exe:0x1f-0x20.
std::string mod_location_text(ModPatchTarget target, uint64_t a, uint64_t b) {
  const char* name = target == ModPatchTarget::MainExe   ? "main_exe"
                     : target == ModPatchTarget::DiscRaw ? "disc_raw"
                                                         : "disc_user";
  return std::string(name) + ":0x" + hex(std::max(a, b)) + "-0x" + hex(std::min(a, b) + 1);
}

// Gaps between fields do not count. A write at 0x100 with 2-byte fields at offsets 0 and 6 does
// not overlap the 4 bytes from 0x102.
bool mod_write_ranges_overlap(const ModResolution::Write& write, uint64_t start, uint64_t length) {
  const uint64_t end = start > std::numeric_limits<uint64_t>::max() - length ? std::numeric_limits<uint64_t>::max()
                                                                            : start + length;
  return any_written_run(write, write.address,
                         [&](const ModByteRun& run) { return run.address < end && start < run_end(run); });
}

bool mod_first_written_difference(const ModResolution::Write& write, const ModByteRun& run, uint64_t& address) {
  return any_written_run(write, write.address,
                         [&](const ModByteRun& mine) { return first_difference(mine, run, address); });
}

void mod_add_diagnostic(ModResolution& plan, std::string message, std::string subject, std::string package_id,
                        std::string feature_id, std::string other_package_id, std::string other_feature_id) {
  // The message is copied here before the next statement moves it; swapping the two would leave an
  // empty error.
  plan.errors.push_back(message);
  plan.diagnostics.push_back({std::move(message), std::move(subject), std::move(package_id), std::move(feature_id),
                              std::move(other_package_id), std::move(other_feature_id)});
}

// Later checks rely on earlier ones: check_overlays compares against the writes check_writes kept,
// and write_fits needs the shape test made before it.
void mod_resolve_cross_checks(ModResolution& plan) {
  check_derived_discs(plan);
  check_native_hooks(plan);
  check_plugins(plan);
  mod_resolve_indexed_slots(plan);
  check_writes(plan);
  check_overlays(plan);
  mod_check_indexed_combination(plan);
}

}  // namespace CorvaneV4

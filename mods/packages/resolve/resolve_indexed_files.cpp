// Indexed-file slots: which replacements of one entry (format, index) of an
// indexed disc file survive. A replacement may supersede those of named
// packages (only among entries that expect the same stock bytes),
// replacements under one compose id are kept together, identical ones fold
// into one, anything else conflicts. The kept payloads are then read into
// the plan, 512 MiB in all at most. Once overlays are decided, a plan with
// indexed files must hold one format and no other disc change.
#include <algorithm>

#include "mods/packages/mod_files.h"
#include "mods/packages/resolve/resolve.h"

namespace CorvaneV4 {

namespace {

using IndexedFile = ModResolution::IndexedFile;

std::string origin(const IndexedFile& f) { return f.package_id + "/" + f.feature_id; }
std::string slot_subject(const IndexedFile& f) { return "indexed_file:" + f.format + ":" + std::to_string(f.index); }

bool lists(const IndexedFile& f, const std::string& package) {
  return std::find(f.supersedes.begin(), f.supersedes.end(), package) != f.supersedes.end();
}

// One slot's entries (positions in the plan's list, in list order) and the
// supersession graph among them.
struct SlotGroup {
  std::vector<size_t> members;
  std::vector<std::vector<size_t>> edges;  // per member: the members it supersedes
  std::vector<bool> superseded;
  std::vector<int> visit;  // 0 unseen, 1 in progress, 2 done
  bool mutual = false;

  // True when a cycle is reachable from member k.
  bool visit_supersession(size_t k) {
    if (visit[k] == 2) return false;
    if (visit[k] == 1) return true;
    visit[k] = 1;
    for (size_t l : edges[k])
      if (visit_supersession(l)) return true;
    visit[k] = 2;
    return false;
  }
};

void link_supersession(ModResolution& plan, const std::vector<IndexedFile>& list, SlotGroup& g) {
  const size_t n = g.members.size();
  g.edges.assign(n, {});
  g.superseded.assign(n, false);
  g.visit.assign(n, 0);
  for (size_t k = 0; k < n; ++k) {
    for (size_t l = k + 1; l < n; ++l) {
      const IndexedFile& a = list[g.members[k]];
      const IndexedFile& b = list[g.members[l]];
      if (a.expected_sha256 != b.expected_sha256) continue;
      const bool a_over_b = lists(a, b.package_id), b_over_a = lists(b, a.package_id);
      if (a_over_b) g.edges[k].push_back(l);
      if (b_over_a) g.edges[l].push_back(k);
      if (a_over_b && b_over_a) {
        g.mutual = true;
        const std::string subject = slot_subject(a);
        mod_add_diagnostic(plan, origin(a) + " and " + origin(b) + " mutually supersede each other at " + subject,
                           subject, a.package_id, a.feature_id, b.package_id, b.feature_id);
      } else if (a_over_b) {
        g.superseded[l] = true;
      } else if (b_over_a) {
        g.superseded[k] = true;
      }
    }
  }
  if (g.mutual) return;
  for (size_t k = 0; k < n; ++k) {
    if (g.visit_supersession(k)) {
      plan.errors.push_back("indexed-file supersession cycle at " + slot_subject(list[g.members[0]]));
      return;
    }
  }
}

// Step 4: the members not superseded, each compatible with every one
// accepted before it.
void accept_compatible(ModResolution& plan, std::vector<IndexedFile>& list, const SlotGroup& g,
                       std::vector<IndexedFile>& rebuilt) {
  const size_t first_accepted = rebuilt.size();
  for (size_t k = 0; k < g.members.size(); ++k) {
    if (g.superseded[k]) continue;
    IndexedFile& n = list[g.members[k]];
    bool accepted = true;
    for (size_t i = first_accepted; accepted && i < rebuilt.size(); ++i) {
      const IndexedFile& a = rebuilt[i];
      const char* conflict = nullptr;
      if (n.expected_sha256 != a.expected_sha256) conflict = " has an incompatible guard at ";
      else if (!n.compose.empty()) conflict = n.compose == a.compose ? nullptr : " collides at ";
      else if (!a.compose.empty() || n.sha256 != a.sha256 || n.size != a.size) conflict = " collides at ";
      else accepted = false;  // the same payload again: folded silently
      if (conflict) {
        const std::string subject = slot_subject(n);
        mod_add_diagnostic(plan, origin(n) + conflict + subject + " with " + origin(a), subject, n.package_id,
                           n.feature_id, a.package_id, a.feature_id);
        accepted = false;
      }
    }
    if (accepted) rebuilt.push_back(std::move(n));
  }
}

// Step 5.
void load_payloads(ModResolution& plan) {
  uint64_t total = 0;
  for (IndexedFile& f : plan.indexed_files) {
    if (f.size > kModPlanPayloadLimit - total) {
      plan.errors.push_back("resolved active indexed-file payloads exceed the size limit");
      return;
    }
    std::string error;
    if (!mod_read_file(f.path, f.payload, &error)) {
      plan.errors.push_back(origin(f) + ": " + error);
    } else if (f.payload.size() != f.size || mod_sha256_hex(f.payload) != f.sha256) {
      plan.errors.push_back(origin(f) + ": indexed file payload changed after installation");
    } else {
      total += f.size;
      continue;
    }
    f.payload.clear();
  }
}

}  // namespace

void mod_resolve_indexed_slots(ModResolution& plan) {
  std::vector<IndexedFile>& list = plan.indexed_files;
  std::vector<bool> grouped(list.size(), false);
  std::vector<IndexedFile> rebuilt;
  for (size_t i = 0; i < list.size(); ++i) {
    if (grouped[i]) continue;
    SlotGroup g;
    for (size_t j = i; j < list.size(); ++j) {
      if (!grouped[j] && list[j].format == list[i].format && list[j].index == list[i].index) {
        grouped[j] = true;
        g.members.push_back(j);
      }
    }
    link_supersession(plan, list, g);
    accept_compatible(plan, list, g, rebuilt);
  }
  list = std::move(rebuilt);
  load_payloads(plan);
}

void mod_check_indexed_combination(ModResolution& plan) {
  if (plan.indexed_files.empty()) return;
  const IndexedFile& first = plan.indexed_files.front();
  for (const IndexedFile& f : plan.indexed_files) {
    if (f.format == first.format) continue;
    mod_add_diagnostic(plan,
                       origin(first) + " cannot combine indexed-file format " + first.format + " with " + origin(f) +
                           " format " + f.format,
                       "indexed_format:" + first.format + ":" + f.format, first.package_id, first.feature_id,
                       f.package_id, f.feature_id);
    break;
  }
  const char* kMessage = "indexed-file plans cannot be combined with disc patches, overlays, or derived discs";
  const auto disc_write = std::find_if(plan.writes.begin(), plan.writes.end(),
                                       [](const auto& w) { return w.target != ModPatchTarget::MainExe; });
  if (disc_write != plan.writes.end())
    mod_add_diagnostic(plan, kMessage, "indexed_file:disc_patch", first.package_id, first.feature_id,
                       disc_write->package_id, disc_write->feature_id);
  else if (!plan.overlays.empty())
    mod_add_diagnostic(plan, kMessage, "indexed_file:overlay", first.package_id, first.feature_id,
                       plan.overlays.front().package_id, plan.overlays.front().feature_id);
  else if (!plan.derived_discs.empty())
    mod_add_diagnostic(plan, kMessage, "indexed_file:derived_disc", first.package_id, first.feature_id,
                       plan.derived_discs.front().package_id, "legacy");
}

}  // namespace CorvaneV4

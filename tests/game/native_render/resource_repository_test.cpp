// The resource repository's rules as one table: each case sets up a state,
// makes one call and states the result and exactly how every diagnostics
// word moved (so a refused call is seen to change nothing but counters).
#include <cstring>
#include <functional>

#include "game/native_render/resources/resource_import_prehashed.h"
#include "resources_fixture.h"

using namespace resources_test;

namespace {

// Checks the repository by running short scripts of calls against it and comparing return codes
// and counter movements with expected values. A World holds the capability, two byte buffers and
// the references a script makes. The table's loop resets the repository, registers a capability,
// runs setup, snapshots the diagnostics, runs the act and turns the two snapshots into a Delta.
// Two longer tests follow: one crowds the repository with 300 identities, the other follows
// generation numbers over a reset. The repository is shared state outside the World, so a new
// World alone does not give a fresh start.
constexpr uint64_t kScope = 0x5C0FE;

// Differences of the fifteen diagnostics words.
struct Delta {
  // Field order is part of the contract: delta() fills these by position from staged_imports
  // onward, so a counter added or moved in RepositoryDiagnostics needs the same change here. Some
  // words only count events while others are levels that can fall, hence the signed type. In the
  // table an accepted staging raises both rows and in_use, but a free lowers only in_use.
  int64_t staged = 0, commits = 0, cancels = 0, publications = 0, retirements = 0, freed = 0, stale = 0,
          over_releases = 0, rows = 0, collisions = 0, in_use = 0, with_uses = 0, active_caps = 0, caps_in_use = 0,
          ref_failures = 0;
  // Compares all fifteen fields, so a counter that a case does not list is still expected to move
  // by exactly 0.
  bool operator==(const Delta&) const = default;
};

// Takes b minus a, with a the earlier snapshot. Both values are cast to signed before subtracting,
// so a level falling from 3 to 2 gives -1 and not a huge unsigned number.
Delta delta(const RepositoryDiagnostics& a, const RepositoryDiagnostics& b) {
  const uint64_t* x = &a.staged_imports;
  const uint64_t* y = &b.staged_imports;
  Delta d;
  int64_t* out = &d.staged;
  for (int i = 0; i < OD_RENDER_REPOSITORY_COUNTERS; ++i) out[i] = int64_t(y[i]) - int64_t(x[i]);
  return d;
}

// Lets a failed EXPECT_EQ print the words as a comma-separated row in declaration order; a native
// import into an empty repository reads 1,1,0,1,0,0,0,0,1,0,1,0,0,0,0.
std::ostream& operator<<(std::ostream& o, const Delta& d) {
  const int64_t* v = &d.staged;
  for (int i = 0; i < OD_RENDER_REPOSITORY_COUNTERS; ++i) o << v[i] << (i + 1 < OD_RENDER_REPOSITORY_COUNTERS ? "," : "");
  return o;
}

// What a case works with: a capability, data and the references it made.
struct World {
  // Must be registered before imp() is used, because imp() passes it on. The table's loop does
  // this again after its reset.
  CapabilityRef cap;
  std::vector<uint8_t> a = bytes(256, 1), b = bytes(256, 2);
  ResourceRef r1{}, r2{};
  // The default class 2 matches the class of the capability the tests register for the World.
  // Passing another class, as one case does with 3, makes the two disagree and the import is
  // refused with 1.
  ResourceImport imp(uint64_t id, const std::vector<uint8_t>& data, uint32_t mode, uint32_t lifetime_class = 2) {
    return import_of(id, data, cap, lifetime_class, kScope, mode);
  }
  // Stages, commits and publishes in one call, so on success the reference in out is already
  // current.
  int native(uint64_t id, const std::vector<uint8_t>& data, ResourceRef* out, uint32_t lifetime_class = 2) {
    const ResourceImport in = imp(id, data, OD_RENDER_IMPORT_NATIVE, lifetime_class);
    return od_render_resource_import_native(&in, out);
  }
  // Leaves the import pending: it is not current until a commit names the generation written to
  // out, and until then another import of different content for the same id is refused with 7.
  int begin(uint64_t id, const std::vector<uint8_t>& data, ResourceRef* out, uint32_t lifetime_class = 2) {
    const ResourceImport in = imp(id, data, OD_RENDER_IMPORT_STAGED, lifetime_class);
    return od_render_resource_import_begin(&in, out);
  }
};

// False both for a generation that is gone and for one that is held but replaced. The first kind
// also moves the stale counter, so a case that calls this on a freed generation has to expect
// stale = 1.
bool view_current(const ResourceRef& r) {
  ResourceView v;
  return od_render_resource_view(r.identity_id, r.generation, &v) == 0 && v.current;
}

using Repository = Resources;

TEST_F(Repository, Rules) {
  using Step = std::function<int(World&)>;
  // setup runs before the first snapshot, so its own counter movements stay out of moved. act
  // returns the repository's code, or -1 when one of its own checks fails; no case expects -1, so
  // such a failure always shows as a wrong code.
  struct Case {
    const char* name;
    Step setup;  // its result must be 0
    Step act;
    int code;
    Delta moved;
  } cases[] = {
      {"a native import", [](World&) { return 0; }, [](World& w) { return w.native(1, w.a, &w.r1); }, 0,
       {.staged = 1, .commits = 1, .publications = 1, .rows = 1, .in_use = 1}},
      {"the same content again: the same reference", [](World& w) { return w.native(1, w.a, &w.r1); },
       [](World& w) {
         // Starts zeroed and is compared whole, so the case passes only if the call fills in the
         // earlier id and generation. The empty Delta adds that nothing was staged for the repeat.
         ResourceRef again{};
         const int code = w.native(1, w.a, &again);
         return code ? code : std::memcmp(&again, &w.r1, sizeof again) ? -1 : 0;
       },
       0, {}},
      {"a second begin while the first is pending", [](World& w) { return w.begin(1, w.a, &w.r1); },
       [](World& w) { return w.begin(1, w.b, &w.r2); }, 7, {}},
      {"begin again after cancel",
       [](World& w) { return all({w.begin(1, w.a, &w.r1), od_render_resource_import_cancel(1, w.r1.generation)}); },
       [](World& w) { return w.begin(1, w.b, &w.r2); }, 0, {.staged = 1, .rows = 1, .in_use = 1}},
      {"cancel of a staged import", [](World& w) { return w.begin(1, w.a, &w.r1); },
       [](World& w) { return od_render_resource_import_cancel(1, w.r1.generation); }, 0,
       {.cancels = 1, .freed = 1, .in_use = -1}},
      {"cancel of a current entry", [](World& w) { return w.native(1, w.a, &w.r1); },
       [](World& w) { return od_render_resource_import_cancel(1, w.r1.generation); }, 7, {}},
      {"a digest that does not match",
       [](World&) { return 0; },
       [](World& w) {
         ResourceImport in = w.imp(1, w.a, OD_RENDER_IMPORT_NATIVE);
         // Flipping one bit is enough to make the digest wrong while keeping the rest of the
         // import valid, so the refusal can only come from the digest check.
         in.expected_digest ^= 1;
         return od_render_resource_import_native(&in, &w.r1);
       },
       2, {}},
      {"a native import by a digest its caller took", [](World&) { return 0; },
       [](World& w) {
         const ResourceImport in = w.imp(1, w.a, OD_RENDER_IMPORT_NATIVE);
         const int code = od_render_resources::import_native_prehashed(in, &w.r1);
         ResourceView v;
         // The entry must look the same as after a public import: current, published, with the
         // caller's digest and the same bytes. The view succeeds, so it adds no stale access, and
         // the expected Delta equals that of the first case.
         if (code || od_render_resource_view(1, w.r1.generation, &v) || !v.current ||
             v.state != OD_RENDER_RESOURCE_PUBLISHED || v.digest != in.expected_digest ||
             std::memcmp(v.data, w.a.data(), w.a.size()))
           return code ? code : -1;
         return 0;
       },
       0, {.staged = 1, .commits = 1, .publications = 1, .rows = 1, .in_use = 1}},
      {"the same content by both roads: the same reference", [](World& w) { return w.native(1, w.a, &w.r1); },
       [](World& w) {
         ResourceRef again{};
         const int code = od_render_resources::import_native_prehashed(w.imp(1, w.a, OD_RENDER_IMPORT_NATIVE), &again);
         return code ? code : std::memcmp(&again, &w.r1, sizeof again) ? -1 : 0;
       },
       0, {}},
      {"bytes changed after their digest was taken, on the public road", [](World&) { return 0; },
       [](World& w) {
         // The digest belongs to the untouched bytes. The copy below keeps that digest but points
         // at data with one bit changed at index 200, so code 2 shows that the public call hashes
         // the bytes itself and does not rely on the digest it is given.
         const ResourceImport in = w.imp(1, w.a, OD_RENDER_IMPORT_NATIVE);
         w.b = w.a;
         w.b[200] ^= 0x10;
         ResourceImport changed = in;
         changed.data = w.b.data();
         return od_render_resource_import_native(&changed, &w.r1);
       },
       2, {}},
      {"no digest by the caller's digest", [](World&) { return 0; },
       [](World& w) {
         ResourceImport in = w.imp(1, w.a, OD_RENDER_IMPORT_NATIVE);
         // A zero digest counts as no digest: even the call that takes the caller's word for it
         // refuses with 2.
         in.expected_digest = 0;
         return od_render_resources::import_native_prehashed(in, &w.r1);
       },
       2, {}},
      {"a staged mode by the caller's digest", [](World&) { return 0; },
       [](World& w) { return od_render_resources::import_native_prehashed(w.imp(1, w.a, OD_RENDER_IMPORT_STAGED), &w.r1); },
       1, {}},
      {"a capability for another class",
       [](World&) { return 0; }, [](World& w) { return w.native(1, w.a, &w.r1, 3); }, 1, {}},
      {"an identity that disagrees with its id",
       [](World&) { return 0; },
       [](World& w) {
         ResourceImport in = w.imp(1, w.a, OD_RENDER_IMPORT_NATIVE);
         // The import names id 1 but carries the identity bytes of id 2. This is refused with 1 as
         // a malformed import, and collisions does not move.
         in.identity = identity(2);
         return od_render_resource_import_native(&in, &w.r1);
       },
       1, {}},
      {"two identities sharing an identity id", [](World& w) { return w.native(1, w.a, &w.r1); },
       [](World& w) {
         ResourceImport in = w.imp(1, w.b, OD_RENDER_IMPORT_NATIVE);
         // The same id with other identity bytes. Unlike the case above, the import agrees with
         // itself and only clashes with the row already in use, hence 8 and one collision.
         in.identity = identity(1, 0x40);
         return od_render_resource_import_native(&in, &w.r2);
       },
       8, {.collisions = 1}},
      {"an empty descriptor for an attached surface",
       [](World&) { return 0; },
       [](World& w) {
         ResourceImport in = w.imp(1, w.a, OD_RENDER_IMPORT_NATIVE);
         // Only the kind changes from an otherwise valid import, and the capability is a
         // registered one. The next case gives the same kind an ambient capability and is
         // accepted.
         in.kind = OD_RENDER_RESOURCE_SURFACE_ATTACHED;
         return od_render_resource_import_native(&in, &w.r1);
       },
       1, {}},
      {"an empty descriptor for an attached surface, ambient",
       [](World&) { return 0; },
       [](World& w) {
         ResourceImport in = import_of(1, w.a, ambient(), 2, kScope, OD_RENDER_IMPORT_NATIVE,
                                       OD_RENDER_RESOURCE_SURFACE_ATTACHED);
         return od_render_resource_import_native(&in, &w.r1);
       },
       0, {.staged = 1, .commits = 1, .publications = 1, .rows = 1, .in_use = 1}},
      {"a descriptor larger than the data",
       [](World&) { return 0; },
       [](World& w) {
         ResourceImport in = w.imp(1, w.a, OD_RENDER_IMPORT_NATIVE);
         in.kind = OD_RENDER_RESOURCE_VRAM_IMAGE;
         // The descriptor asks for 384 bytes while the buffer holds 256, so the import is refused
         // before anything is staged.
         in.descriptor = ResourceDescriptor{1, 4, 64, 3, 128, 0, 0, 0, 0, 0, 0, 0, 0};  // 384 bytes
         return od_render_resource_import_native(&in, &w.r1);
       },
       1, {}},
      {"committing generation 2 while generation 1 is held",
       [](World& w) {
         // The braced list is evaluated left to right, so r1 is filled before retain reads its
         // generation. The retain is what keeps generation 1 alive once generation 2 is committed.
         return all({w.native(1, w.a, &w.r1), od_render_resource_retain(1, w.r1.generation), w.begin(1, w.b, &w.r2)});
       },
       [](World& w) {
         const int code = od_render_resource_import_commit(1, w.r2.generation);
         ResourceView v;
         // The held generation must still be viewable, no longer current, and must still show its
         // own first byte rather than that of the new content. Since it has a use, the expected
         // Delta has no freed entry.
         if (od_render_resource_view(1, w.r1.generation, &v) || v.current || v.data[0] != w.a[0]) return -1;
         return code;
       },
       0, {.commits = 1, .publications = 1}},
      {"the last release of a replaced generation",
       [](World& w) {
         // Replacing generation 1 cannot free it while the retain is outstanding. The release in
         // the act drops that one use, which frees the entry and takes it out of both in_use and
         // with_uses.
         return all({w.native(1, w.a, &w.r1), od_render_resource_retain(1, w.r1.generation), w.native(1, w.b, &w.r2)});
       },
       [](World& w) { return od_render_resource_release(1, w.r1.generation); }, 0,
       {.freed = 1, .in_use = -1, .with_uses = -1}},
      {"acquire current of a replaced generation",
       [](World& w) {
         return all({w.native(1, w.a, &w.r1), od_render_resource_retain(1, w.r1.generation), w.native(1, w.b, &w.r2)});
       },
       [](World& w) {
         // The digest is the right one for generation 1, so the refusal with 6 comes from the
         // generation being replaced and not from its content.
         return od_render_resource_acquire_current(1, w.r1.generation, od_render_resource_digest(w.a.data(), 256),
                                                   nullptr);
       },
       6, {.stale = 1}},
      {"acquire snapshot of a replaced generation still held",
       [](World& w) {
         return all({w.native(1, w.a, &w.r1), od_render_resource_retain(1, w.r1.generation), w.native(1, w.b, &w.r2)});
       },
       [](World& w) {
         // Unlike acquire current, a snapshot accepts a replaced generation that is still held.
         // with_uses does not move, because it counts entries that have uses and this one already
         // had one: going from one use to two leaves it at 1.
         return od_render_resource_acquire_snapshot(1, w.r1.generation, od_render_resource_digest(w.a.data(), 256));
       },
       0, {}},
      {"acquire current with another digest", [](World& w) { return w.native(1, w.a, &w.r1); },
       [](World& w) { return od_render_resource_acquire_current(1, w.r1.generation, 77, nullptr); }, 2,
       {.ref_failures = 1}},
      {"acquire current with a zero word", [](World& w) { return w.native(1, w.a, &w.r1); },
       [](World& w) { return od_render_resource_acquire_current(1, w.r1.generation, 0, nullptr); }, 1,
       {.ref_failures = 1}},
      {"acquire snapshot of a missing entry", [](World&) { return 0; },
       [](World&) { return od_render_resource_acquire_snapshot(9, 9, 9); }, 5, {.stale = 1, .ref_failures = 1}},
      {"acquire snapshot of a staged import", [](World& w) { return w.begin(1, w.a, &w.r1); },
       [](World& w) {
         // The digest is correct here too, so the refusal shows that a pending import cannot be
         // acquired before its commit.
         return od_render_resource_acquire_snapshot(1, w.r1.generation, od_render_resource_digest(w.a.data(), 256));
       },
       6, {.stale = 1, .ref_failures = 1}},
      {"retain of a missing entry", [](World&) { return 0; }, [](World&) { return od_render_resource_retain(9, 9); },
       5, {.stale = 1, .ref_failures = 1}},
      {"a release without a use", [](World& w) { return w.native(1, w.a, &w.r1); },
       [](World& w) { return od_render_resource_release(1, w.r1.generation); }, 7,
       {.over_releases = 1, .ref_failures = 1}},
      {"a release of a missing entry", [](World&) { return 0; },
       [](World&) { return od_render_resource_release(9, 9); }, 5, {.stale = 1, .ref_failures = 1}},
      {"retire current", [](World& w) { return w.native(1, w.a, &w.r1); },
       [](World& w) { return od_render_resource_retire_current(1, w.r1.generation); }, 0,
       {.retirements = 1, .freed = 1, .in_use = -1}},
      {"retire of a replaced generation",
       [](World& w) {
         return all({w.native(1, w.a, &w.r1), od_render_resource_retain(1, w.r1.generation), w.native(1, w.b, &w.r2)});
       },
       [](World& w) { return od_render_resource_retire_current(1, w.r1.generation); }, 6, {.stale = 1}},
      {"rollback to the held previous generation",
       [](World& w) {
         return all({w.native(1, w.a, &w.r1), od_render_resource_retain(1, w.r1.generation), w.native(1, w.b, &w.r2)});
       },
       [](World& w) {
         // The current generation comes first, then the one to return to. Generation 1 is
         // available only because setup retained it before it was replaced; generation 2 has no
         // uses and is freed when it is retired.
         const int code = od_render_resource_rollback_current(1, w.r2.generation, 1, w.r1.generation);
         return code ? code : view_current(w.r1) && !view_current(w.r2) ? 0 : -1;
       },
       // the check's view of the freed generation counts as a stale access
       0, {.retirements = 1, .freed = 1, .stale = 1, .in_use = -1}},
      {"rollback to a previous generation nobody holds",
       [](World& w) { return all({w.native(1, w.a, &w.r1), w.begin(1, w.b, &w.r2)}); },
       [](World& w) { return od_render_resource_rollback_current(1, w.r1.generation, 1, w.r2.generation); }, 7, {}},
      {"commit many naming a missing entry commits none",
       [](World& w) { return all({w.begin(1, w.a, &w.r1), w.begin(2, w.b, &w.r2)}); },
       [](World& w) {
         // The two valid references come first, so committing one by one until the bad one is met
         // would leave commits at 2. The empty Delta requires that neither is committed.
         const ResourceRef refs[3] = {w.r1, w.r2, ResourceRef{1, w.r1.generation + 1000}};
         return od_render_resource_import_commit_many(refs, 3);
       },
       5, {}},
      {"commit many", [](World& w) { return all({w.begin(1, w.a, &w.r1), w.begin(2, w.b, &w.r2)}); },
       [](World& w) {
         const ResourceRef refs[2] = {w.r1, w.r2};
         return od_render_resource_import_commit_many(refs, 2);
       },
       0, {.commits = 2, .publications = 2}},
      {"the scene boundary ends classes 3 and above",
       [](World& w) {
         ResourceRef r;
         int code = 0;
         // Builds one entry for each class from 0 to 5, with its own id and its own capability of
         // that class. The boundary ends classes 3, 4 and 5, which gives the three retirements,
         // frees and capabilities; the World's own class 2 capability survives as well.
         for (uint32_t k = 0; k <= 5; ++k) {
           const CapabilityRef c = registered(owner_desc(0x700 + k, k, kScope));
           const ResourceImport in = import_of(10 + k, w.a, c, k, kScope, OD_RENDER_IMPORT_NATIVE);
           code |= od_render_resource_import_native(&in, &r);
         }
         return code;
       },
       [](World&) { return od_render_resource_invalidate_scene_boundary(), 0; }, 0,
       {.retirements = 3, .freed = 3, .in_use = -3, .active_caps = -3, .caps_in_use = -3}},
      {"transient invalidation also ends class 2, a pending import with it",
       [](World& w) { return w.begin(1, w.a, &w.r1); },
       [](World& w) {
         od_render_resource_invalidate_transient();
         // The commit finds no entry and returns 5. The pending import is counted as a retirement
         // and not as a cancel, and a commit of a missing entry does not add a stale access.
         return od_render_resource_import_commit(1, w.r1.generation) == 5 ? 0 : -1;
       },
       0, {.retirements = 1, .freed = 1, .in_use = -1, .active_caps = -1, .caps_in_use = -1}},
      {"invalidation leaves restore-staged entries",
       [](World& w) {
         const ResourceImport in = w.imp(1, w.a, OD_RENDER_IMPORT_NATIVE);
         return od_render_resource_restore_stage(&in, &w.r1);
       },
       [](World& w) {
         od_render_resource_invalidate_from_owner(0);
         // Invalidating from class 0 would end a published entry of class 2, yet the
         // restore-staged one can still be committed afterwards.
         return od_render_resource_restore_commit(1, w.r1.generation);
       },
       0, {.commits = 1, .publications = 1}},  // its capability retires but stays named
      {"invalidation by owner scope", [](World& w) { return w.native(1, w.a, &w.r1); },
       [](World&) {
         od_render_resource_invalidate_owner(2, kScope + 1);  // another scope: nothing
         od_render_resource_invalidate_owner(2, kScope);
         return 0;
       },
       0, {.retirements = 1, .freed = 1, .in_use = -1, .active_caps = -1, .caps_in_use = -1}},
      {"restore stage with a fault armed at countdown 1",
       [](World&) { return od_render_resource_restore_fault_inject(1, 1), 0; },
       [](World& w) {
         // Countdown 1 lets one stage pass, so the first succeeds and the second fails with 4. The
         // third repeats the second's import and succeeds, which shows that the fault fires once
         // and that the failed attempt left nothing behind: staged moves by 2, not 3.
         const ResourceImport one = w.imp(1, w.a, OD_RENDER_IMPORT_NATIVE), two = w.imp(2, w.b, OD_RENDER_IMPORT_NATIVE);
         const int first = od_render_resource_restore_stage(&one, &w.r1);
         const int second = od_render_resource_restore_stage(&two, &w.r2);
         const int third = od_render_resource_restore_stage(&two, &w.r2);
         return first == 0 && third == 0 ? second : -1;
       },
       4, {.staged = 2, .rows = 2, .in_use = 2}},
      {"restore cancel", [](World& w) {
         const ResourceImport in = w.imp(1, w.a, OD_RENDER_IMPORT_NATIVE);
         return od_render_resource_restore_stage(&in, &w.r1);
       },
       [](World& w) { return od_render_resource_restore_cancel(1, w.r1.generation), 0; }, 0,
       {.cancels = 1, .freed = 1, .in_use = -1}},
      {"an immediate import replaces the current entry", [](World& w) { return w.native(1, w.a, &w.r1); },
       [](World& w) {
         const ResourceImport in = w.imp(1, w.b, 3);
         const int code = od_render_resource_import(&in, &w.r2);
         ResourceView v;
         // The view reports the mode passed in, 3, as the state. in_use does not move because the
         // new entry comes in as the replaced one, which had no uses, is freed; this call moves
         // neither staged nor rows.
         if (od_render_resource_view(1, w.r2.generation, &v) || !v.current || v.state != 3 || view_current(w.r1))
           return -1;
         return code;
       },
       0, {.commits = 1, .publications = 1, .freed = 1, .stale = 1}},  // as above
      {"an immediate import of mode 1", [](World&) { return 0; },
       [](World& w) {
         const ResourceImport in = w.imp(1, w.b, 1);
         return od_render_resource_import(&in, &w.r2);
       },
       1, {}},
      {"view of a missing entry", [](World&) { return 0; },
       [](World&) {
         ResourceView v;
         return od_render_resource_view(9, 9, &v);
       },
       5, {.stale = 1}},
  };
  for (const Case& c : cases) {
    // Cases share one repository, so without this reset an entry for id 1 left by one case would
    // change the outcome of the next.
    od_render_resource_repository_reset();
    World w;
    w.cap = registered(owner_desc(0x600, 2, kScope));
    ASSERT_EQ(c.setup(w), 0) << c.name;
    // Taken after setup and after the capability is registered, so that only the act's calls are
    // measured.
    const RepositoryDiagnostics before = diagnostics();
    EXPECT_EQ(c.act(w), c.code) << c.name;
    EXPECT_EQ(delta(before, diagnostics()), c.moved) << c.name;
  }
  // Disarms the fault that one case armed, so that it cannot fire in a later restore.
  od_render_resource_restore_fault_inject(0, 0);
}

// Many identities with two generations each, ended in mixed order: every
// import finds its own identity's row (one in use refuses other identity
// bytes, one whose entries all went takes them) and entries (the current one
// of the same content answers, a staged one refuses), whatever its
// neighbours did.
TEST_F(Repository, ManyIdentitiesKeepTheirOwnRowsAndEntries) {
  World w;
  w.cap = registered(owner_desc(0x600, 2, kScope));
  constexpr uint64_t kIds = 300;  // the rows and entries grow several times
  // The ids are 0x1000 apart and share their low twelve bits: 0x0007, 0x1007, 0x2007 and so on. A
  // lookup that went by those bits alone would mix them up.
  const auto id_of = [](uint64_t i) { return 0x1000 * i + 7; };
  std::vector<ResourceRef> first(kIds), second(kIds);
  // All ids get the same bytes, so content alone cannot tell their entries apart. The retain keeps
  // this first generation alive when the next loop replaces it.
  for (uint64_t i = 0; i < kIds; ++i) {
    ASSERT_EQ(w.native(id_of(i), w.a, &first[i]), 0) << i;
    ASSERT_EQ(od_render_resource_retain(first[i].identity_id, first[i].generation), 0);
  }
  for (uint64_t i = 0; i < kIds; ++i) ASSERT_EQ(w.native(id_of(i), w.b, &second[i]), 0) << i;
  // Even ids lose their first generation, every third id its current one:
  // an id of both kinds has no entry left.
  for (uint64_t i = 0; i < kIds; i += 2)
    ASSERT_EQ(od_render_resource_release(first[i].identity_id, first[i].generation), 0);
  // Goes from the last id down to 0, against the direction of the releases above. The test reads i
  // before lowering it, so the unsigned counter stops after index 0.
  for (uint64_t i = kIds; i-- > 0;)
    if (i % 3 == 0) ASSERT_EQ(od_render_resource_retire_current(second[i].identity_id, second[i].generation), 0);
  uint64_t in_use = 0;
  // An odd id keeps its held first generation and an id not divisible by 3 keeps its current one:
  // 150 + 200 = 350 entries. Id index 1 keeps two, 3 and 4 keep one each, and 6 keeps none.
  for (uint64_t i = 0; i < kIds; ++i) in_use += (i % 2 != 0) + (i % 3 != 0);
  EXPECT_EQ(diagnostics().entries_in_use, in_use);

  const std::vector<uint8_t> c = bytes(256, 3);
  for (uint64_t i = 0; i < kIds; ++i) {
    SCOPED_TRACE(i);
    ResourceImport other = w.imp(id_of(i), w.a, OD_RENDER_IMPORT_NATIVE);
    // The same id with different identity bytes, used to probe whether the row is still taken.
    other.identity = identity(id_of(i), 1);
    ResourceRef r{};
    const bool current = i % 3 != 0, any = current || i % 2 != 0;
    // A single remaining entry, current or merely held, keeps the row bound to its first identity.
    // At index 6 nothing is left, so the row accepts the new bytes.
    EXPECT_EQ(od_render_resource_import_native(&other, &r), any ? 8 : 0);
    if (current) {
      // Importing the current content again must answer with this id's own second generation, even
      // though all the other ids were given the same bytes.
      EXPECT_EQ(w.native(id_of(i), w.b, &r), 0);
      EXPECT_EQ(r.generation, second[i].generation);
    } else if (any) {
      // Reached for odd multiples of 3, such as index 3, where only the held first generation is
      // left. A pending import is added, and a native import with third content must then be
      // refused with 7. Cancelling it leaves the id as it was.
      ResourceRef staged{};
      ASSERT_EQ(w.begin(id_of(i), w.a, &staged), 0);
      EXPECT_EQ(w.native(id_of(i), c, &r), 7);
      EXPECT_EQ(od_render_resource_import_cancel(staged.identity_id, staged.generation), 0);
    }
  }
}

TEST_F(Repository, GenerationsNeverRepeatAndResetKeepsCounting) {
  World w;
  w.cap = registered(owner_desc(0x600, 2, kScope));
  ASSERT_EQ(w.native(1, w.a, &w.r1), 0);
  od_render_resource_repository_reset();
  w.cap = registered(owner_desc(0x600, 2, kScope));
  // The same id and content as before the reset. The repository no longer knows the old entry, so
  // this makes a new one instead of answering with the earlier reference.
  ASSERT_EQ(w.native(1, w.a, &w.r2), 0);
  // A reference kept from before the reset can therefore not match a later entry by accident, even
  // for the same id and content.
  EXPECT_GT(w.r2.generation, w.r1.generation);
  // Two imports were made in this test, but only the one after the reset is counted.
  EXPECT_EQ(diagnostics().staged_imports, 1u);  // counters start again
}

}  // namespace

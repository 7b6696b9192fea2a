// [[patch]] entries: guarded changes of the main executable in guest memory
// or of disc bytes. Each carries the exact bytes that must be present
// ("expected") and its new bytes in one of three forms: literal ("replace"),
// computed from an integer option ("replace_from"), or sparse fields inside
// the guard ("fields"), each literal or computed. Unknown keys of the entry
// are ignored; its sub-tables refuse them.
#include <limits>

#include "mods/packages/manifest/manifest_gates.h"
#include "mods/packages/manifest/manifest_sections.h"
#include "mods/packages/mod_checks.h"

namespace CorvaneV4::manifest {
namespace {

constexpr uint64_t kRawSector = 2352;
constexpr uint64_t kUserSector = 2048;
constexpr uint64_t k4G = uint64_t{1} << 32;

struct EncodingRow {
  const char* name;
  ModEncoding code;
  uint64_t width;     // bytes of the guard it rewrites
  int64_t largest;    // largest value it can hold
};

constexpr EncodingRow kEncodings[] = {
    {"u8", ModEncoding::U8, 1, 0xFF},
    {"u16le", ModEncoding::U16Le, 2, 0xFFFF},
    {"u32le", ModEncoding::U32Le, 4, 0xFFFFFFFF},
    {"mips_lui_ori_u32", ModEncoding::MipsLuiOriU32, 8, 0xFFFFFFFF},
};

const EncodingRow* encoding_named(const std::string& name) {
  for (const EncodingRow& row : kEncodings)
    if (name == row.name) return &row;
  return nullptr;
}

uint32_t word_at(const ModBytes& bytes, uint64_t at) {
  return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
         uint32_t{bytes[at + 3]} << 24;
}

// The eight bytes at `at` load one 32-bit constant into one register: LUI
// rt (rs 0, rt not 0), then ORI rt, rt.
bool lui_ori_pair(const ModBytes& bytes, uint64_t at) {
  const uint32_t a = word_at(bytes, at), b = word_at(bytes, at + 4);
  const uint32_t a_rt = a >> 16 & 31;
  return a >> 26 == 0x0F && (a >> 21 & 31) == 0 && a_rt != 0 && b >> 26 == 0x0D && (b >> 21 & 31) == a_rt &&
         (b >> 16 & 31) == a_rt;
}

// min + addend and max + addend within 0 .. the encoding's largest value.
bool range_fits(const ModOption& option, int64_t addend, const EncodingRow& encoding) {
  int64_t low = 0, high = 0;
  if (__builtin_add_overflow(option.min, addend, &low) || __builtin_add_overflow(option.max, addend, &high))
    return false;
  return low >= 0 && high <= encoding.largest;
}

// `length` bytes from `offset` lie inside a guard of `size` bytes.
bool inside(int64_t offset, uint64_t length, size_t size) {
  const uint64_t at = static_cast<uint64_t>(offset);
  return at <= size && size - at >= length;
}

const ModOption* integer_option(const Input& in, const ModPatch& patch, const std::string& id) {
  const ModOption* o = in.ids->option(patch.feature, id);
  return o && o->type == ModOptionType::Integer ? o : nullptr;
}

void read_replace_from(const Value& t, const Input& in, const ModPackage& package, ModPatch& patch) {
  require(package, Gate::ReplaceFrom);
  only_keys(t, {"option", "encoding", "offset", "addend", "omit_when_default"}, "replace_from has unknown field: ");
  patch.option = required_string(t, "option");
  const std::string encoding = required_string(t, "encoding");
  patch.offset = lenient_integer(t, "offset", 0);
  patch.addend = lenient_integer(t, "addend", 0);
  patch.omit_when_default = lenient_bool(t, "omit_when_default", false);
  if (patch.offset < 0) fail("replace_from offset must not be negative");
  const EncodingRow* row = encoding_named(encoding);
  if (!row) fail("replace_from encoding is unsupported");
  patch.encoding = row->code;
  if (row->code == ModEncoding::MipsLuiOriU32 || patch.omit_when_default) require(package, Gate::TypedEncodings);
  const ModOption* option = integer_option(in, patch, patch.option);
  if (!option) fail("replace_from must reference a same-feature integer option");
  if (!inside(patch.offset, row->width, patch.expected.size())) fail("replace_from value exceeds expected byte range");
  if (!range_fits(*option, patch.addend, *row)) fail("replace_from option range/addend does not fit encoding");
  if (row->code != ModEncoding::MipsLuiOriU32) return;
  if (patch.target != ModPatchTarget::MainExe || patch.expected.size() != 8 || patch.offset != 0 || patch.addend != 0 ||
      patch.address % 4 != 0)
    fail("typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero without "
         "an addend");
  if (!lui_ori_pair(patch.expected, 0)) fail("typed MIPS encoding guard is not a linked LUI/ORI register pair");
}

struct Range {
  uint64_t at, length;
};

void read_field(const Value& t, const Input& in, const ModPatch& patch, std::vector<bool>& taken,
                ModPatchField& field) {
  only_keys(t, {"offset", "replace", "option", "encoding", "addend"}, "sparse patch field has unknown field: ");
  field.offset = lenient_integer(t, "offset", 0);
  if (field.offset < 0) fail("sparse patch field offset must not be negative");
  const bool literal = has(t, "replace");
  const bool computed = has(t, "option") || has(t, "encoding") || has(t, "addend");
  if (literal == computed) fail("sparse patch field requires exactly one of literal replace or option encoding");
  const uint64_t at = static_cast<uint64_t>(field.offset);
  std::vector<Range> ranges;
  uint64_t extent = 0;
  if (computed) {
    if (!has(t, "option") || !has(t, "encoding")) fail("sparse dynamic field requires option and encoding");
    field.option = required_string(t, "option");
    const EncodingRow* row = encoding_named(required_string(t, "encoding"));
    if (!row) fail("sparse dynamic field encoding is unsupported");
    field.encoding = row->code;
    field.addend = lenient_integer(t, "addend", 0);
    const ModOption* option = integer_option(in, patch, field.option);
    if (!option) fail("sparse dynamic field must reference a same-feature integer option");
    if (!range_fits(*option, field.addend, *row)) fail("sparse dynamic field option range/addend does not fit encoding");
    if (row->code == ModEncoding::MipsLuiOriU32 &&
        (patch.target != ModPatchTarget::MainExe || field.addend != 0 || (patch.address + at) % 4 != 0 ||
         !inside(field.offset, 8, patch.expected.size()) || !lui_ori_pair(patch.expected, at)))
      fail("sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend");
    extent = row->width;
    if (row->code == ModEncoding::MipsLuiOriU32) ranges = {{at, 2}, {at + 4, 2}};  // the two immediates
    else ranges = {{at, row->width}};
  } else {
    if (!hex_bytes(required_string(t, "replace"), field.replace) || field.replace.empty())
      fail("sparse patch literal field must be non-empty hex");
    extent = field.replace.size();
    ranges = {{at, extent}};
  }
  if (!inside(field.offset, extent, patch.expected.size())) fail("sparse patch field exceeds expected guard");
  // Every range lies inside the guard, so the guard's bytes keep the score:
  // fields that do not overlap mark each byte once at most.
  for (const Range& r : ranges)
    for (uint64_t b = r.at; b < r.at + r.length; ++b) {
      if (taken[b]) fail("sparse patch fields overlap");
      taken[b] = true;
    }
}

void read_fields(const Value& list, const Input& in, const ModPackage& package, ModPatch& patch) {
  require(package, Gate::SparseFields);
  const Array& elements = list.as_array();
  if (elements.empty()) fail("sparse patch fields must not be empty");
  std::vector<bool> taken(patch.expected.size());
  for (const Value& element : elements) {
    ModPatchField field;
    read_field(entry(element), in, patch, taken, field);
    patch.fields.push_back(std::move(field));
  }
}

void check_position(const ModPatch& patch) {
  const uint64_t length = patch.expected.size();
  if (patch.target == ModPatchTarget::MainExe) {
    if (patch.address > 0xFFFFFFFF || patch.address + length > k4G)
      fail("main_exe patch exceeds 32-bit guest address space");
    return;
  }
  const uint64_t sector = patch.target == ModPatchTarget::DiscRaw ? kRawSector : kUserSector;
  if (patch.address % sector + length > sector) fail("disc patch may not cross a sector boundary");
  if (patch.address / sector >= k4G) fail("disc patch LBA exceeds runtime index range");
}

void read_when_integer(const Value& t, const Input& in, const ModPackage& package, ModPatch& patch) {
  require(package, Gate::WhenInteger);
  only_keys(t, {"option", "op", "value"}, "when_integer has unknown field: ");
  patch.has_when_integer = true;
  patch.when_integer_option = required_string(t, "option");
  const std::string op = required_string(t, "op");
  static const char* const kOps[] = {"eq", "ne", "lt", "le", "gt", "ge"};
  bool known = false;
  for (uint32_t i = 0; i < 6; ++i)
    if (op == kOps[i]) {
      patch.when_integer_op = static_cast<ModIntegerOp>(i);
      known = true;
    }
  if (!known) fail("when_integer op must be eq, ne, lt, le, gt, or ge");
  patch.when_integer_value = required_integer(t, "value");
  const ModOption* option = integer_option(in, patch, patch.when_integer_option);
  if (!option) fail("when_integer must reference a same-feature integer option");
  const int64_t v = patch.when_integer_value;
  if (v < option->min || v > option->max) fail("when_integer value is outside option bounds");
  const bool equality = patch.when_integer_op == ModIntegerOp::Eq || patch.when_integer_op == ModIntegerOp::Ne;
  if (equality && (option->step < 1 || (static_cast<uint64_t>(v) - static_cast<uint64_t>(option->min)) %
                                               static_cast<uint64_t>(option->step) != 0))
    fail("when_integer equality value is not selectable");
}

void read_patch(const Value& t, const Input& in, const ModPackage& package, int64_t position, ModPatch& patch) {
  patch.feature = mod_is_legacy_package(package) ? std::string("legacy") : required_string(t, "feature");
  if (!in.ids->feature(patch.feature)) fail("patch references unknown feature");

  const std::string target = required_string(t, "target");
  int64_t position_value = 0;
  if (target == "main_exe") {
    patch.target = ModPatchTarget::MainExe;
    position_value = required_integer(t, "address");
    if (position_value < 0) fail("patch address is negative");
  } else if (target == "disc_raw" || target == "disc" || target == "disc_user") {
    patch.target = target == "disc_user" ? ModPatchTarget::DiscUser : ModPatchTarget::DiscRaw;
    position_value = required_integer(t, "offset");
    if (position_value < 0) fail("patch offset is negative");
  } else {
    fail("patch target must be main_exe, disc_raw, or disc_user");
  }
  patch.address = static_cast<uint64_t>(position_value);

  patch.disc_sha256 = lenient_string(t, "disc_sha256", "");
  if (!patch.disc_sha256.empty()) {
    require(package, Gate::PatchDiscSha256);
    if (patch.target != ModPatchTarget::MainExe) fail("patch disc_sha256 is valid only for main_exe");
    if (patch.disc_sha256.size() != 64 || !mod_is_lower_hex64(patch.disc_sha256.c_str()))
      fail("patch disc_sha256 must be lowercase SHA-256");
    bool matches = false;
    for (const ModTarget& g : package.targets) matches = matches || g.disc_sha256 == patch.disc_sha256;
    if (!matches) fail("patch disc_sha256 does not match a package target");
  }

  if (!hex_bytes(required_string(t, "expected"), patch.expected) || patch.expected.empty())
    fail("patch expected must be non-empty hex");
  const int forms = has(t, "replace") + has(t, "replace_from") + has(t, "fields");
  if (forms != 1) fail("patch requires exactly one of replace, replace_from, or fields");
  if (has(t, "replace")) {
    if (!hex_bytes(required_string(t, "replace"), patch.replace) || patch.replace.size() != patch.expected.size())
      fail("patch expected/replace must be equal-length non-empty hex");
  } else if (has(t, "replace_from")) {
    read_replace_from(required(t, "replace_from"), in, package, patch);
  } else {
    read_fields(required(t, "fields"), in, package, patch);
  }
  check_position(patch);

  patch.order = lenient_integer(t, "order", position);
  read_when_conditions(t, in, patch.feature, patch.when, "patch");
  read_when_features(t, package, Gate::PatchWhenFeatures, "patch", patch.when_features);
  if (!patch.when.empty()) {
    patch.when_option = patch.when.begin()->first;
    patch.when_value = patch.when.begin()->second;
  }
  if (has(t, "when_integer")) read_when_integer(required(t, "when_integer"), in, package, patch);
}

}  // namespace

void read_patches(const Input& in, ModPackage& package) {
  const Array* entries = tables(in.doc, "patch");
  if (!entries) return;
  int64_t position = 0;
  for (const Value& element : *entries) {
    ModPatch patch;
    read_patch(entry(element), in, package, position++, patch);
    package.patches.push_back(std::move(patch));
  }
}

}  // namespace CorvaneV4::manifest

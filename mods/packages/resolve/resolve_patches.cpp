// Patches into guarded writes. This is where option values become bytes: a
// replace_from patch or a computed sparse field reads an integer option,
// adds its addend and encodes the sum into the guarded range. A write (or a
// sparse field) that would leave every byte as the guard already has it is
// dropped; conflicts between writes are decided after all packages.
//
// Values are never written in two's complement: a negative sum fails every
// encoding. The manifest reader keeps every field and replace_from inside
// its guard; a record that does not is treated as one that cannot encode.
#include <algorithm>

#include "mods/packages/mod_checks.h"
#include "mods/packages/mod_selection.h"
#include "mods/packages/resolve/resolve.h"

namespace CorvaneV4 {

namespace {

constexpr uint64_t kU32Max = 0xFFFFFFFFu;

struct Piece {
  uint64_t offset;
  ModBytes bytes;
};

bool integer_condition_holds(const ModResolveInput& in, const ModPatch& patch) {
  if (!patch.has_when_integer) return true;
  int64_t v = 0;
  if (!mod_parse_integer_strict(mod_option_value(in.package, in.selection, patch.feature, patch.when_integer_option), v))
    return false;
  const int64_t k = patch.when_integer_value;
  switch (patch.when_integer_op) {
    case ModIntegerOp::Eq: return v == k;
    case ModIntegerOp::Ne: return v != k;
    case ModIntegerOp::Lt: return v < k;
    case ModIntegerOp::Le: return v <= k;
    case ModIntegerOp::Gt: return v > k;
    case ModIntegerOp::Ge: return v >= k;
  }
  return false;
}

bool selected(const ModResolveInput& in, const ModPatch& patch) {
  const ModFeature* feature = in.package.find_feature(patch.feature);
  return feature && mod_feature_active(*feature, in.selection) &&
         (patch.disc_sha256.empty() || patch.disc_sha256 == in.disc_sha256) &&
         mod_when_satisfied(in.package, in.selection, patch.feature, patch.when) &&
         mod_when_features_satisfied(patch.when_features, in.active, in.manager.selections) &&
         integer_condition_holds(in, patch);
}

// The option's current value plus the addend; false for a text that is not a
// canonical integer or a sum beyond 64 bits.
bool option_sum(const ModResolveInput& in, const std::string& feature, const std::string& option, int64_t addend,
                int64_t& sum) {
  int64_t value = 0;
  if (!mod_parse_integer_strict(mod_option_value(in.package, in.selection, feature, option), value)) return false;
  return !__builtin_add_overflow(value, addend, &sum);
}

// The LUI immediate (high half) at +0 and the ORI immediate (low half) at +4
// of an instruction pair, little-endian.
bool lui_ori_pieces(int64_t sum, uint64_t offset, std::vector<Piece>& out) {
  if (sum < 0 || static_cast<uint64_t>(sum) > kU32Max) return false;
  const auto s = static_cast<uint32_t>(sum);
  out.push_back({offset, {static_cast<uint8_t>(s >> 16), static_cast<uint8_t>(s >> 24)}});
  out.push_back({offset + 4, {static_cast<uint8_t>(s), static_cast<uint8_t>(s >> 8)}});
  return true;
}

bool encoded_pieces(ModEncoding encoding, int64_t sum, uint64_t offset, std::vector<Piece>& out) {
  if (encoding == ModEncoding::MipsLuiOriU32) return lui_ori_pieces(sum, offset, out);
  ModBytes bytes;
  if (!mod_encode_integer(encoding, sum, bytes)) return false;
  out.push_back({offset, std::move(bytes)});
  return true;
}

bool inside(const ModBytes& guard, const Piece& piece) {
  return piece.offset <= guard.size() && piece.bytes.size() <= guard.size() - piece.offset;
}

bool same_as_guard(const ModBytes& guard, const Piece& piece) {
  return std::equal(piece.bytes.begin(), piece.bytes.end(), guard.begin() + static_cast<ptrdiff_t>(piece.offset));
}

// A sparse patch: its fields that change a byte. False when a computed field
// cannot be encoded.
bool sparse_fields(const ModResolveInput& in, const ModPatch& patch, ModResolution::Write& w, std::string& failed) {
  for (const ModPatchField& field : patch.fields) {
    std::vector<Piece> pieces;
    const auto offset = static_cast<uint64_t>(field.offset);
    if (!field.replace.empty()) {
      pieces.push_back({offset, field.replace});
    } else {
      int64_t sum = 0;
      if (!option_sum(in, patch.feature, field.option, field.addend, sum) ||
          !encoded_pieces(field.encoding, sum, offset, pieces)) {
        failed = field.option;
        return false;
      }
    }
    for (Piece& piece : pieces) {
      if (!inside(w.expected, piece)) {
        failed = field.option;
        return false;
      }
      if (!same_as_guard(w.expected, piece)) w.fields.push_back({piece.offset, std::move(piece.bytes)});
    }
  }
  std::stable_sort(w.fields.begin(), w.fields.end(),
                   [](const auto& a, const auto& b) { return a.offset < b.offset; });
  return true;
}

// A replace_from patch: the guard with the encoded value in it. False when
// the value cannot be encoded; `keep` false when the patch writes nothing.
bool replace_from(const ModResolveInput& in, const ModPatch& patch, ModResolution::Write& w, bool& keep) {
  const std::string value = mod_option_value(in.package, in.selection, patch.feature, patch.option);
  const ModOption* option = in.package.find_option(patch.feature, patch.option);
  keep = !(patch.omit_when_default && option && value == option->default_value);
  if (!keep) return true;
  int64_t sum = 0;
  std::vector<Piece> pieces;
  if (!option_sum(in, patch.feature, patch.option, patch.addend, sum) ||
      !encoded_pieces(patch.encoding, sum, static_cast<uint64_t>(patch.offset), pieces))
    return false;
  w.replacement = w.expected;
  for (const Piece& piece : pieces) {
    if (!inside(w.replacement, piece)) return false;
    std::copy(piece.bytes.begin(), piece.bytes.end(), w.replacement.begin() + static_cast<ptrdiff_t>(piece.offset));
  }
  keep = patch.omit_when_default || w.replacement != w.expected;
  return true;
}

}  // namespace

bool mod_encode_integer(ModEncoding encoding, int64_t value, ModBytes& out) {
  size_t width = 0;
  switch (encoding) {
    case ModEncoding::U8: width = 1; break;
    case ModEncoding::U16Le: width = 2; break;
    case ModEncoding::U32Le: width = 4; break;
    default: return false;
  }
  if (value < 0 || (width < 8 && static_cast<uint64_t>(value) >> (8 * width) != 0)) return false;
  out.resize(width);
  for (size_t i = 0; i < width; ++i) out[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
  return true;
}

void mod_resolve_patches(const ModResolveInput& in, ModResolution& plan) {
  std::vector<const ModPatch*> patches;
  for (const ModPatch& patch : in.package.patches)
    if (selected(in, patch)) patches.push_back(&patch);
  std::stable_sort(patches.begin(), patches.end(), [](const ModPatch* a, const ModPatch* b) { return a->order < b->order; });

  const std::string owner = in.package.id + "/";
  for (const ModPatch* patch : patches) {
    ModResolution::Write w;
    w.target = patch->target;
    w.address = patch->address;
    w.expected = patch->expected;
    bool keep = true;
    if (!patch->fields.empty()) {
      std::string failed;
      if (!sparse_fields(in, *patch, w, failed)) {
        plan.errors.push_back(owner + patch->feature + ": could not encode sparse field option " + failed);
        continue;
      }
      keep = !w.fields.empty();
    } else if (!patch->option.empty()) {
      if (!replace_from(in, *patch, w, keep)) {
        plan.errors.push_back(owner + patch->feature + ": could not encode replace_from option " + patch->option);
        continue;
      }
    } else {
      w.replacement = patch->replace;
    }
    if (!keep) continue;
    w.package_id = in.package.id;
    w.feature_id = patch->feature;
    plan.writes.push_back(std::move(w));
  }
}

}  // namespace CorvaneV4

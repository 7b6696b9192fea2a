// The manifest's format-version gates and its package-kind rules as data:
// one row each with its exact message. Each section consults its row when it
// meets the key or section, so the first broken rule in reading order is the
// one reported.
#pragma once

#include <cstdint>

#include "mods/packages/mod_package.h"

namespace CorvaneV4::manifest {

enum class Gate : uint8_t {
  FormatVersion,        // format_version itself (the range 1..9)
  ReplaceFrom,          // replace_from in a [[patch]]
  Constraints,          // any [[constraint]]
  TypedEncodings,       // a typed MIPS encoding or omit_when_default in a patch
  RequiresFeature,      // a requires_feature constraint
  SparseFields,         // fields in a [[patch]]
  WhenInteger,          // when_integer in a [[patch]]
  OverlayWhenFeature,   // when_feature in an [[overlay]]
  Resources,            // any [[resource]]
  Plugins,              // any [[plugin]]
  FeatureChannel,       // channel in a [[feature]]
  IndexedFiles,         // any [[indexed_file]]
  IndexedSupersedes,    // supersedes in an [[indexed_file]]
  IndexedCompose,       // a non-empty compose in an [[indexed_file]]
  IndexedWhenFeatures,  // when_features in an [[indexed_file]]
  PatchDiscSha256,      // disc_sha256 in a [[patch]]
  PatchWhenFeatures,    // when_features in a [[patch]]
  NativeModules,        // any [[native_module]]
};

struct GateRow {
  Gate gate;
  uint32_t minimum;
  const char* message;
};

inline constexpr uint32_t kNewestFormatVersion = 9;

inline constexpr GateRow kGateRows[] = {
    {Gate::FormatVersion, 1, "unsupported format_version"},
    {Gate::ReplaceFrom, 2, "replace_from requires format_version 2"},
    {Gate::Constraints, 3, "constraints require format_version 3"},
    {Gate::TypedEncodings, 3, "typed MIPS encodings and omit_when_default require format_version 3"},
    {Gate::RequiresFeature, 4, "requires_feature constraints require format_version 4"},
    {Gate::SparseFields, 4, "sparse patch fields require format_version 4"},
    {Gate::WhenInteger, 4, "when_integer requires format_version 4"},
    {Gate::OverlayWhenFeature, 4, "overlay when_feature requires format_version 4"},
    {Gate::Resources, 5, "resources require format_version 5"},
    {Gate::Plugins, 5, "plugins require format_version 5"},
    {Gate::FeatureChannel, 6, "per-feature channel requires format_version 6"},
    {Gate::IndexedFiles, 6, "indexed files require format_version 6"},
    {Gate::IndexedSupersedes, 7, "indexed file supersedes requires format_version 7"},
    {Gate::IndexedCompose, 7, "indexed file compose must be a stable id in format_version 7"},
    {Gate::IndexedWhenFeatures, 7, "indexed file when_features requires format_version 7"},
    {Gate::PatchDiscSha256, 8, "patch disc_sha256 requires format_version 8"},
    {Gate::PatchWhenFeatures, 8, "patch when_features requires format_version 8"},
    {Gate::NativeModules, 9, "native modules require format_version 9 and explicit features"},
};

constexpr const GateRow& gate_row(Gate gate) {
  for (const GateRow& row : kGateRows)
    if (row.gate == gate) return row;
  return kGateRows[0];
}

// Throws the gate's message when the package's format_version is below the
// gate's minimum.
void require(const ModPackage& package, Gate gate);

enum class Section : uint8_t { Overlay, Plugin, NativeModule, IndexedFile, DerivedDisc };

struct KindRow {
  Section section;
  bool feature_style;  // the kind of package the section is allowed in
  const char* message;
};

inline constexpr KindRow kKindRows[] = {
    {Section::Overlay, true, "disc overlays require explicit [[feature]] ownership"},
    {Section::Plugin, true, "plugins require explicit [[feature]] ownership"},
    {Section::NativeModule, true, "native modules require format_version 9 and explicit features"},
    {Section::IndexedFile, true, "indexed files require explicit [[feature]] ownership"},
    {Section::DerivedDisc, false,
     "derived_disc is a legacy conversion artifact and may not be used by feature-style packages"},
};

// Throws the section's message when the package is not of the kind the
// section needs. Call after the features are read.
void require_kind(const ModPackage& package, Section section);

}  // namespace CorvaneV4::manifest

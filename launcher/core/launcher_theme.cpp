// The colour themes (see launcher_theme.h). The PlayStation and default
// themes are given in full; the other consoles share the default theme's
// status colours and metrics and tint a dark background towards their own
// accent.
#include "launcher/core/launcher_theme.h"

namespace {

// Holds a constant palette and set of metrics for each console family and picks one from a
// platform code. Two themes are written out; the rest are built at compile time by tinted(), which
// copies the default theme and uses mix() to blend many of its colours towards an accent.
// launcher_theme_for_code() tests prefixes in order and returns a pointer to one of these
// constants, so the caller frees nothing and the pointer stays valid for the whole run.
constexpr LauncherTheme kPsx = {
    {0.000f, 0.000f, 0.000f, 1}, {0.020f, 0.020f, 0.031f, 1}, {0.204f, 0.204f, 0.212f, 1},
    {0.255f, 0.255f, 0.275f, 1}, {0.133f, 0.133f, 0.165f, 1}, {0.231f, 0.227f, 0.357f, 1},
    {0.937f, 0.941f, 0.976f, 0.85f}, {0.992f, 0.004f, 0.000f, 1}, {0.620f, 0.000f, 0.000f, 1},
    {1.000f, 1.000f, 1.000f, 1}, {0.937f, 0.941f, 0.976f, 1}, {0.937f, 0.941f, 0.976f, 1},
    {0.553f, 0.549f, 0.596f, 1}, {0.478f, 0.878f, 0.549f, 1}, {0.961f, 0.698f, 0.235f, 1},
    {1.000f, 0.157f, 0.118f, 1}, {0.000f, 0.000f, 0.000f, 0.18f},
    4, 8, 16, 24, 4, 5, 44, 18, 34, 13, 2.5f, 0,
};

// The values are positional and follow LauncherTheme's field order: 17 colours, 11 floats, then
// scanlines. A field inserted in the struct shifts the values after it, here and in kPsx.
constexpr LauncherTheme kDefault = {
    {0.039f, 0.051f, 0.086f, 1}, {0.071f, 0.090f, 0.145f, 1}, {0.078f, 0.102f, 0.157f, 1},
    {0.125f, 0.165f, 0.243f, 1}, {0.106f, 0.137f, 0.208f, 1}, {0.145f, 0.188f, 0.278f, 1},
    {0.169f, 0.208f, 0.314f, 1}, {0.604f, 0.361f, 1.000f, 1}, {0.431f, 0.247f, 0.812f, 1},
    {1.000f, 1.000f, 1.000f, 1}, {0.604f, 0.361f, 1.000f, 1}, {0.925f, 0.933f, 0.965f, 1},
    {0.529f, 0.565f, 0.659f, 1}, {0.275f, 0.890f, 0.608f, 1}, {0.961f, 0.698f, 0.235f, 1},
    {0.220f, 0.882f, 0.902f, 1}, {0.000f, 0.000f, 0.000f, 0.18f},
    4, 8, 16, 24, 6, 14, 44, 18, 34, 13, 2.5f, 1,
};

// Moves each colour channel the fraction t of the way from base to tint: 0 gives base, 1 gives
// tint. Alpha becomes 1 whatever the inputs carry.
constexpr LauncherColor mix(LauncherColor base, LauncherColor tint, float t) {
  return {base.r + (tint.r - base.r) * t, base.g + (tint.g - base.g) * t, base.b + (tint.b - base.b) * t, 1};
}

// A console's theme: the default theme's background slots tinted towards
// its accent, its accent, a darker accent end and its heading.
constexpr LauncherTheme tinted(LauncherColor accent, LauncherColor heading, int32_t scanlines,
                               LauncherColor tile_text = {1, 1, 1, 1}) {
  LauncherTheme t = kDefault;
  const LauncherColor black{0, 0, 0, 1};
  // Darkened first, then tinted. With the GBA accent, red goes 0.039 * 0.7 = 0.0273, then 0.0273 +
  // (0.463 - 0.0273) * 0.06, about 0.053.
  t.backdrop = mix(mix(kDefault.backdrop, black, 0.3f), accent, 0.06f);
  t.backdrop_mid = mix(kDefault.backdrop_mid, accent, 0.08f);
  t.card_fill = mix(kDefault.card_fill, accent, 0.10f);
  t.card_frame = mix(kDefault.card_frame, accent, 0.14f);
  t.frame = mix(kDefault.frame, accent, 0.10f);
  t.frame_hover = mix(kDefault.frame_hover, accent, 0.16f);
  t.border = mix(kDefault.border, accent, 0.20f);
  t.accent = accent;
  t.accent_dim = mix(accent, black, 0.3f);
  t.tile_text = tile_text;
  t.heading = heading;
  t.info = mix(kDefault.info, accent, 0.04f);
  t.text_dim = mix(kDefault.text_dim, accent, 0.10f);
  t.scanlines = scanlines;
  return t;
}

constexpr LauncherColor kDefaultHeading{0.604f, 0.361f, 1.000f, 1};

constexpr LauncherTheme kGba = tinted({0.463f, 0.427f, 0.945f, 1}, {0.463f, 0.427f, 0.945f, 1}, 0);
constexpr LauncherTheme kGbc = tinted({0.859f, 0.239f, 0.616f, 1}, kDefaultHeading, 0);
// Near-black tile text replaces the white default, which would be hard to read on this light
// accent.
constexpr LauncherTheme kGb =
    tinted({0.545f, 0.675f, 0.059f, 1}, kDefaultHeading, 0, {0.043f, 0.055f, 0.031f, 1});
constexpr LauncherTheme kGenesis = tinted({0.090f, 0.635f, 0.902f, 1}, {0.090f, 0.635f, 0.902f, 1}, 1);
constexpr LauncherTheme kN64 = tinted({0.878f, 0.227f, 0.184f, 1}, {0.204f, 0.451f, 0.878f, 1}, 0);
constexpr LauncherTheme kNes = tinted({0.898f, 0.196f, 0.153f, 1}, {0.898f, 0.196f, 0.153f, 1}, 1);
constexpr LauncherTheme kNds =
    tinted({0.078f, 0.788f, 0.886f, 1}, {0.329f, 0.573f, 0.929f, 1}, 0, {0.020f, 0.043f, 0.055f, 1});

// Whether code begins with prefix, letters folded to upper case.
bool begins(const char* code, const char* prefix) {
  // A code shorter than the prefix fails at its terminating NUL, so nothing past its end is read.
  // Only code is folded; prefix must be in upper case.
  for (; *prefix; ++prefix, ++code) {
    char c = *code;
    if (c >= 'a' && c <= 'z') c = char(c - 32);
    if (c != *prefix) return false;
  }
  return true;
}

}  // namespace

const LauncherTheme* launcher_theme_psx(void) { return &kPsx; }
const LauncherTheme* launcher_theme_default(void) { return &kDefault; }

const LauncherTheme* launcher_theme_for_code(const char* code) {
  if (!code) return &kDefault;
  if (begins(code, "PS")) return &kPsx;
  // GBA and GBC must be tested before GB, which matches them too: "gbc" gets kGbc, while plain
  // "GB" fails both longer tests and gets kGb.
  if (begins(code, "GBA")) return &kGba;
  if (begins(code, "GBC")) return &kGbc;
  if (begins(code, "GB")) return &kGb;
  if (begins(code, "GE")) return &kGenesis;
  if (begins(code, "N64")) return &kN64;
  if (begins(code, "NES")) return &kNes;
  if (begins(code, "NDS")) return &kNds;
  return &kDefault;
}

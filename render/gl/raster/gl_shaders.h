// GLSL 3.30 sources of the OpenGL renderer's programs.
//
// Raster programs: flat (untextured triangles and lines), textured (VRAM
// sampling through the raw word texture, with the semi-transparency passes
// and dual-source output "frag"/"blend_factor"), copy (exact texel copies
// with mask-bit pass selection), pack (scaled colour to one 16-bit word per
// VRAM pixel) and stencil (mask bits into the stencil). The full-screen
// vertex stage is shared by the post program (the presentation pass, also
// compiled by the native presenter in its own context) and the blend
// program of interpolated presents.
#pragma once

extern const char* const kGlFlatVertexSource;
extern const char* const kGlFlatFragmentSource;
extern const char* const kGlTexturedVertexSource;
// By texel path (GlTexelPath: nearest, bilinear, HD replacement).
extern const char* const kGlTexturedFragmentSource[3];
extern const char* const kGlCopyVertexSource;
extern const char* const kGlCopyFragmentSource;
extern const char* const kGlFullscreenVertexSource;  // pack and stencil
extern const char* const kGlPackFragmentSource;
extern const char* const kGlStencilFragmentSource;
extern const char* const kGlPostVertexSource;  // post and blend
// The post program in full (the native presenter's), and as the main
// context links it, without the anti-aliasing stage it never uses.
extern const char* const kGlPostFragmentSource;
extern const char* const kGlPostMainFragmentSource;
// The main post program's fragment stage with only the given colour stages
// (1 table, 2 scanlines, 4 gamma); 7 is kGlPostMainFragmentSource.
const char* gl_post_stage_fragment_source(int stages);
// The full post program with one anti-aliasing mode (0..5, GlAaMode)
// compiled in, and of the colour stages the table alone (table 1) or none:
// the native presenter's forms, which set neither scanlines nor gamma.
// Another mode gives kGlPostFragmentSource.
constexpr int kGlPostAaModes = 6;
const char* gl_post_aa_fragment_source(int mode, int table);
extern const char* const kGlBlendFragmentSource;

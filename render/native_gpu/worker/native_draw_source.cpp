// The two stages of the native draw program, in one place. Both start with
// "#version 330" on their own first line: the interlock variant replaces that
// line (see native_programs.cpp) and the source switches on
// NATIVE_GPU_INTERLOCK.
#include "render/native_gpu/worker/native_programs.h"

// The vertex stage turns target pixels into clip space and, where q is positive, uses w = 1/q, so
// the smooth t_p is perspective-correct while the noperspective t and color stay linear on screen.
// In the fragment stage shade_source finds the source colour and mask bit, and commit_pixel then
// does the mask and depth tests, blends and packs the result. They communicate through shared
// globals and the REJECT macros. The interlock variant must run load_parameters first, since it
// fills the globals both stages read, and it keeps destination reads and writes inside the ordered
// section so overlapping primitives resolve in order.
const char* const kNativeDrawVertexSource =
    "#version 330\nlayout(location=0) in vec2 p; layout(location=1) in vec2 uv; layout(location=2) in vec4 c;\n"
    "layout(location=3) in float q;   /* reciprocal-z weight; 0 = affine */\n#ifdef NATIVE_GPU_INTERLOCK\n"
    "uniform vec4 u_size;\n#define size u_size\n#else\nuniform vec4 size;\n#endif\n"
    "noperspective out vec2 t; noperspective out vec4 color;\nsmooth out vec2 t_p; flat out int persp;\n"
    "#ifdef NATIVE_GPU_INTERLOCK\nflat out int parameter_index;\n#endif\nvoid main(){\n"
    "#ifdef NATIVE_GPU_INTERLOCK\nparameter_index=gl_VertexID/3;\n#endif\n"
    "t=uv; t_p=uv; color=c; persp=q>0.0?1:0;\n  float w=q>0.0?1.0/q:1.0;\n"
    "  gl_Position=vec4(((p+size.z)/size.xy*2.0-1.0)*w,0.0,w);}";

// Per-draw values. The plain variant reads them as uniforms; the interlock
// variant declares them as globals that load_parameters fills, either from
// the "u_" uniforms or from the primitive's parameter record.
//   state      x textured, y raw texture, z semi-transparent, w blend mode 0..3
//   flags      x set mask, y check mask, z dither, w copy mode (1 constant, 2 image)
//   page       xy texture page origin in words, zw palette origin
//   window     xy mask, zw offset (in 8-texel units)
//   depth_state x test, y key mode (2 writes the key, 3 copies keys), z reads keys, w bias shift
//   depth_plane xyz 24.8 plane (a, b, c), w scale; depth_origin its origin pixel
//   depth_view x mode, y tint class, zw log2 range in 1/256
//   size       xy target size in unscaled pixels, z vertex offset, w scale
const char* const kNativeDrawFragmentSource = R"GLSL(#version 330
noperspective in vec2 t; noperspective in vec4 color;
smooth in vec2 t_p; flat in int persp;
layout(location=0) out vec4 result;
layout(location=1) out uvec4 depth_result;

uniform usampler2D words;
uniform sampler2D destination;
uniform sampler2D source_image;
uniform usampler2D destination_depth;
uniform usampler2D source_depth;
uniform sampler2D hd_image;
uniform sampler2D mip_image;

uniform int mip_on; uniform vec4 mip_rect;
uniform int hd_on; uniform vec4 hd_map; uniform vec4 hd_lim;

#ifdef NATIVE_GPU_INTERLOCK
layout(pixel_interlock_ordered) in;
layout(binding=0, rgba8) coherent uniform image2D destination_image;
layout(binding=1, r32ui) coherent uniform uimage2D destination_depth_image;
uniform usamplerBuffer parameters;
uniform int parameters_on; uniform int parameter_base; uniform int parameter_shared;
flat in int parameter_index;
uniform float u_aa_exempt; uniform int u_texture_filter; uniform float u_filter_strength;
uniform int u_anisotropy; uniform vec4 u_uv_gradient; uniform ivec4 u_sample_lim;
uniform ivec4 u_depth_state; uniform ivec4 u_depth_plane; uniform ivec2 u_depth_origin;
uniform ivec4 u_depth_view; uniform vec4 u_size; uniform ivec4 u_state; uniform ivec4 u_flags;
uniform ivec4 u_page; uniform ivec4 u_window; uniform int u_depth; uniform ivec2 u_origin;
uniform vec4 u_constant_color; uniform vec4 u_attribute_origin;
uniform vec4 u_attribute_plane[5]; uniform ivec4 u_attribute_dda[5];
float aa_exempt; int texture_filter; float filter_strength; int anisotropy; vec4 uv_gradient;
ivec4 sample_lim; ivec4 depth_state; ivec4 depth_plane; ivec2 depth_origin; ivec4 depth_view;
vec4 size; ivec4 state; ivec4 flags; ivec4 page; ivec4 window; int depth; ivec2 origin;
vec4 constant_color; vec4 attribute_origin; vec4 attribute_plane[5]; ivec4 attribute_dda[5];
bool written;

void load_parameters(){
  if(parameters_on==0){
    aa_exempt=u_aa_exempt; texture_filter=u_texture_filter; filter_strength=u_filter_strength;
    anisotropy=u_anisotropy; uv_gradient=u_uv_gradient; sample_lim=u_sample_lim;
    depth_state=u_depth_state; depth_plane=u_depth_plane; depth_origin=u_depth_origin;
    depth_view=u_depth_view; size=u_size; state=u_state; flags=u_flags; page=u_page;
    window=u_window; depth=u_depth; origin=u_origin; constant_color=u_constant_color;
    attribute_origin=u_attribute_origin;
    for(int i=0;i<5;i++){ attribute_plane[i]=u_attribute_plane[i]; attribute_dda[i]=u_attribute_dda[i]; }
    return;
  }
  int b=(parameter_index-parameter_base)*14;
  state=ivec4(texelFetch(parameters,b+0)); page=ivec4(texelFetch(parameters,b+1));
  depth_state=ivec4(texelFetch(parameters,b+2)); sample_lim=ivec4(texelFetch(parameters,b+3));
  depth_plane=ivec4(texelFetch(parameters,b+4));
  attribute_origin=uintBitsToFloat(texelFetch(parameters,b+5));
  uv_gradient=uintBitsToFloat(texelFetch(parameters,b+6));
  uvec4 m=texelFetch(parameters,b+7);
  aa_exempt=float(m.x); texture_filter=int(m.y); anisotropy=int(m.z);
  uvec4 e=texelFetch(parameters,b+8);
  depth=int(e.x); depth_origin=ivec2(e.yz);
  for(int i=0;i<5;i++){
    uvec4 a=texelFetch(parameters,b+9+i);
    attribute_plane[i]=uintBitsToFloat(a); attribute_dda[i]=ivec4(a);
  }
  int s=parameter_shared+int(e.w)*6;
  flags=ivec4(texelFetch(parameters,s+0)); window=ivec4(texelFetch(parameters,s+1));
  depth_view=ivec4(texelFetch(parameters,s+2)); size=uintBitsToFloat(texelFetch(parameters,s+3));
  constant_color=uintBitsToFloat(texelFetch(parameters,s+4));
  uvec4 f=texelFetch(parameters,s+5);
  depth=int(f.x); origin=ivec2(f.yz); filter_strength=uintBitsToFloat(f.w);
}
#else
uniform float aa_exempt; uniform int texture_filter; uniform float filter_strength;
uniform int anisotropy; uniform vec4 uv_gradient; uniform ivec4 sample_lim;
uniform ivec4 depth_state; uniform ivec4 depth_plane; uniform ivec2 depth_origin;
uniform ivec4 depth_view; uniform vec4 size; uniform ivec4 state; uniform ivec4 flags;
uniform ivec4 page; uniform ivec4 window; uniform int depth; uniform ivec2 origin;
uniform vec4 constant_color; uniform vec4 attribute_origin;
uniform vec4 attribute_plane[5]; uniform ivec4 attribute_dda[5];
#endif

// Values shade_source hands to commit_pixel.
ivec3 c; int mask; int blend; bool hd_pixel; vec3 hf;

// Floor division by a positive divisor.
int floor_div(int a, int b){ return a>=0 ? a/b : -((-a+b-1)/b); }

// The pixel's depth key: the 24.8 plane per unscaled pixel, interpolated
// within the pixel at scale S; larger keys are nearer.
uint depth_key(){
  int S=depth_plane.w;
  ivec2 d=ivec2(floor(gl_FragCoord.xy))-depth_origin*S;
  ivec2 l=ivec2(floor_div(d.x,S),floor_div(d.y,S));
  ivec2 r=d-l*S;
  uint a=uint(depth_plane.x), pb=uint(depth_plane.y), pc=uint(depth_plane.z);
  int n=int(a+pb*uint(l.x)+pc*uint(l.y));
  uint num=uint(n&255)*uint(S)+uint(depth_plane.y*r.x+depth_plane.z*r.y)+uint(S)*134217728u;
  int k=(n>>8)+int(num/(256u*uint(S)))-524288;
  return uint(max(k,1));
}

vec3 depth_gray(uint k, float lw){
  if(k==0u) return vec3(0.0);
  float l=log2(float(k)), lo=float(depth_view.z)/256.0, hi=float(depth_view.w)/256.0;
  float x=hi>lo+0.01 ? clamp((l-lo)/(hi-lo),0.0,1.0) : 0.5;
  float contour=fract(l*16.0)<min(lw,0.5) ? 0.5 : 1.0;
  if(depth_view.x==3) return vec3((0.12+0.88*x)*contour);
  float x2=x*x, x3=x2*x, x4=x3*x, x5=x4*x;
  vec3 turbo=vec3(
    0.13572138+4.61539260*x-42.66032258*x2+132.13108234*x3-152.94239396*x4+59.28637943*x5,
    0.09140261+2.19418839*x+4.84296658*x2-14.18503333*x3+4.27729857*x4+2.82956604*x5,
    0.10667330+12.64194608*x-60.58204836*x2+110.36276771*x3-89.90310912*x4+27.34824973*x5);
  return clamp(turbo,0.0,1.0)*contour;
}

vec4 destination_color(){
#ifdef NATIVE_GPU_INTERLOCK
  return imageLoad(destination_image,ivec2(gl_FragCoord.xy));
#else
  return texelFetch(destination,ivec2(gl_FragCoord.xy),0);
#endif
}
uint destination_key(){
#ifdef NATIVE_GPU_INTERLOCK
  return imageLoad(destination_depth_image,ivec2(gl_FragCoord.xy)).r;
#else
  return texelFetch(destination_depth,ivec2(gl_FragCoord.xy),0).r;
#endif
}
// A rejected pixel: not written on the interlock path, discarded otherwise.
#ifdef NATIVE_GPU_INTERLOCK
#define REJECT { written=false; return; }
#define REJECT_SHADE { written=false; return true; }
#else
#define REJECT discard
#define REJECT_SHADE discard
#endif

float attribute_sample(int i){
  if(attribute_origin.z==1.0){
    ivec2 delta=ivec2(floor(gl_FragCoord.xy))-ivec2(attribute_origin.xy*size.w);
    uvec4 s=uvec4(attribute_dda[i]);
    uint q=s.x+s.y*uint(delta.x)+s.z*uint(delta.y);
    return float(q&1048575u)/4096.0;
  }
  vec2 delta=(gl_FragCoord.xy-0.5)/size.w-attribute_origin.xy;
  return attribute_plane[i].x+dot(attribute_plane[i].yz,delta);
}
int attribute_at(int i){ return int(floor(attribute_sample(i))); }

int word_at(ivec2 p){ return int(texelFetch(words,p&ivec2(1023,511),0).r); }

int guest_texel(ivec2 q){
  q&=255;
  if(window.x==0 && window.y==0) q=clamp(q,sample_lim.xy,sample_lim.zw);
  q=(q&~(window.xy*8))|((window.zw&window.xy)*8);
  int shift=depth==0 ? 2 : depth==1 ? 1 : 0;
  int w=word_at(page.xy+ivec2(q.x>>shift,q.y));
  if(depth==0) w=word_at(page.zw+ivec2((w>>((q.x&3)*4))&15,0));
  else if(depth==1) w=word_at(page.zw+ivec2((w>>((q.x&1)*8))&255,0));
  return w;
}
vec3 texel_rgb(int w){ return vec3(w&31,(w>>5)&31,(w>>10)&31); }

vec4 anisotropic_tap(vec2 uv, bool keep_centre){
  vec2 base=floor(uv), f=fract(uv)-0.5;
  ivec2 dir=ivec2(f.x<0.0?-1:1,f.y<0.0?-1:1);
  f=abs(f);
  ivec2 p[4]=ivec2[4](ivec2(base),ivec2(base)+ivec2(dir.x,0),ivec2(base)+ivec2(0,dir.y),ivec2(base)+dir);
  float wt[4]=float[4]((1.0-f.x)*(1.0-f.y),f.x*(1.0-f.y),(1.0-f.x)*f.y,f.x*f.y);
  vec3 sum=vec3(0.0); float total=0.0;
  for(int i=0;i<4;i++){
    int w=guest_texel(p[i]);
    float k=(w==0 && !(keep_centre && i==0)) ? 0.0 : wt[i];
    sum+=k*texel_rgb(w); total+=k;
  }
  if(keep_centre) return vec4(sum/total,1.0);
  if(total==0.0) return vec4(0.0);
  return vec4(sum/total,1.0);
}

vec4 mip_color(vec2 uv, float lod, bool point){
  vec2 local=(uv-mip_rect.xy)/mip_rect.zw;
  vec4 m;
  if(point){
    int max_level=int(floor(log2(max(mip_rect.z,mip_rect.w))));
    int level=clamp(int(floor(lod+0.5)),0,max_level);
    ivec2 ls=textureSize(mip_image,level);
    ivec2 tx=clamp(ivec2(floor(local*vec2(ls))),ivec2(0),ls-1);
    m=texelFetch(mip_image,tx,level);
  } else {
    m=textureLod(mip_image,local,lod);
  }
  if(m.a<=0.00001) return vec4(0.0);
  return vec4(m.rgb*31.0/m.a,m.a);
}

ivec2 windowed(ivec2 q){ return (q&~(window.xy*8))|((window.zw&window.xy)*8); }

int hd_fringe_stp(ivec2 q){
  const ivec2 n[8]=ivec2[8](ivec2(1,0),ivec2(-1,0),ivec2(0,1),ivec2(0,-1),ivec2(1,1),ivec2(-1,1),ivec2(1,-1),ivec2(-1,-1));
  bool no_window=window.x==0 && window.y==0;
  for(int i=0;i<8;i++){
    ivec2 p=q+n[i];
    if(no_window) p=clamp(p,ivec2(hd_lim.xy),ivec2(hd_lim.zw));
    int w=guest_texel(p);
    if(w!=0) return (w>>15)&1;
  }
  return state.z!=0 ? 1 : 0;
}

// Returns false in copy mode (nothing left for commit_pixel but the depth view).
bool shade_source(){
  vec2 hd_uv=vec2(0.0);
  if(hd_on!=0){
    vec2 hp=(persp!=0 ? t_p : t)+size.z, fl=floor(hp);
    ivec2 hq=windowed(ivec2(fl)&255);
    if(hd_on==2) hd_uv=(hp+hd_map.xy)/hd_map.zw;
    else {
      vec2 k=vec2(textureSize(hd_image,0))/hd_map.zw;
      hd_uv=clamp(vec2(hq)+hd_map.xy+(hp-fl),hd_lim.xy+hd_map.xy+0.5/k,hd_lim.zw+hd_map.xy+1.0-0.5/k)/hd_map.zw;
    }
  }
  vec2 hd_dx=dFdx(hd_uv), hd_dy=dFdy(hd_uv);
  vec2 ax=uv_gradient.xy, ay=uv_gradient.zw;
  if(anisotropy>1 || mip_on!=0){
    if(persp!=0){ ax=dFdx(t_p); ay=dFdy(t_p); }
  }
  if(flags.w!=0){
    result=flags.w==1 ? constant_color : texture(source_image,t);
    if(flags.z!=0) result.a=result.a>0.5 ? 2.0/3.0 : 0.0;
    if(flags.x!=0) result.a=(result.a>0.83 || (result.a>0.16 && result.a<0.5)) ? 1.0 : 2.0/3.0;
    depth_result=uvec4(depth_state.y==3 ? texture(source_depth,t).r : 0u,0u,0u,0u);
    return false;
  }
  if(attribute_origin.z==0.0) c=ivec3(floor(color.rgb+0.5));
  else c=ivec3(attribute_at(2),attribute_at(3),attribute_at(4));
  c=clamp(c,0,255);
  mask=flags.x; blend=state.z; hd_pixel=false;
  int bias=0;
  if(flags.z!=0){
    const int d[16]=int[16](-4,0,-3,1,2,-2,3,-1,-3,1,-4,0,3,-1,2,-2);
    ivec2 dp=ivec2(floor(gl_FragCoord.xy/size.w))+origin;
    bias=d[(dp.y&3)*4+(dp.x&3)];
  }
  if(state.x==0){ c=clamp((c+bias)>>3,0,31); return true; }
  vec2 uvs=persp!=0 ? t_p : vec2(attribute_at(0),attribute_at(1));
  ivec2 q=ivec2(mod(uvs,256.0))&255;
  int w=guest_texel(q);
  if(hd_on!=0){
    vec4 h=textureGrad(hd_image,hd_uv,hd_dx,hd_dy);
    if(hd_on==1 && h.a<0.5) REJECT_SHADE;
    hf=hd_on==2 ? h.rgb : h.rgb/h.a;
    if(state.y==0) hf=clamp(hf*vec3(c)/128.0,0.0,1.0);
    int stp=w!=0 ? (w>>15)&1 : hd_fringe_stp(q);
    mask|=stp; blend&=stp; hd_pixel=true;
    return true;
  }
  if(w==0) REJECT_SHADE;
  ivec3 tex=ivec3(w,w>>5,w>>10)&31;
  int stp=(w>>15)&1;
  mask|=stp; blend&=stp;
  bool raw=state.y!=0;
  if(texture_filter!=0 || anisotropy>1 || mip_on!=0){
    vec2 filter_uv=persp!=0 ? t_p+size.z : vec2(attribute_sample(0),attribute_sample(1));
    vec3 filtered=vec3(tex);
    if(texture_filter!=0) filtered=anisotropic_tap(filter_uv,true).rgb;
    if(anisotropy>1 || mip_on!=0){
      float xx=dot(ax,ax), yy=dot(ay,ay), xy=dot(ax,ay);
      float major2=0.5*(xx+yy+sqrt((xx-yy)*(xx-yy)+4.0*xy*xy));
      float minor2=max(xx+yy-major2,1.0);
      int n=anisotropy>1 ? min(anisotropy,int(min(16.0,ceil(sqrt(major2/minor2))))) : 1;
      bool use_mip=mip_on!=0 && major2>1.0;
      if(n>1){
        vec2 dir=abs(xy)>0.000001 ? normalize(vec2(xy,major2-xx)) : (xx>=yy ? vec2(1.0,0.0) : vec2(0.0,1.0));
        vec2 span=ax*dir.x+ay*dir.y;
        vec3 sum=vec3(0.0); float total=0.0;
        for(int i=0;i<16;i++){
          if(i>=n) break;
          vec2 at=filter_uv+((float(i)+0.5)/float(n)-0.5)*span;
          vec4 tap;
          if(use_mip) tap=mip_color(at,log2(sqrt(minor2)),texture_filter==0);
          else if(texture_filter!=0) tap=anisotropic_tap(at,false);
          else { int g=guest_texel(ivec2(floor(at))); tap=g!=0 ? vec4(texel_rgb(g),1.0) : vec4(0.0); }
          sum+=tap.rgb*tap.a; total+=tap.a;
        }
        if(total>0.0) filtered=sum/total;
      } else if(use_mip){
        vec4 tap=mip_color(filter_uv,log2(sqrt(major2)),texture_filter==0);
        if(tap.a>0.0) filtered=tap.rgb;
      }
    }
    if(texture_filter!=0 && filter_strength<1.0) filtered=mix(vec3(tex),filtered,filter_strength);
    vec3 scaled=raw ? filtered*8.0 : floor(filtered*vec3(c)/16.0);
    c=clamp(ivec3(floor((scaled+float(raw ? 0 : bias))/8.0)),0,31);
  } else {
    c=raw ? tex : clamp((((tex*c)>>4)+bias)>>3,0,31);
  }
  return true;
}

void commit_pixel(bool shaded){
  vec4 old=vec4(0.0);
  if(flags.y!=0 || (flags.w==0 && state.z!=0)) old=destination_color();
  if(flags.y!=0 && old.a>0.5) REJECT;
  uint stored=0u, key=0u;
  if(depth_state.x!=0 || depth_state.z!=0) stored=destination_key();
  if(depth_state.x!=0){
    key=depth_key();
    uint tested=key+(depth_state.w!=0 ? key>>uint(depth_state.w) : 0u);
    if(tested<stored-(stored>>10u)) REJECT;
  }
  if(!shaded){
    if(depth_view.x==1 || depth_view.x==3)
      result.rgb=depth_gray(depth_result.r,fwidth(log2(float(max(depth_result.r,1u)))*16.0));
    return;
  }
  float alpha=(float(mask)*2.0+aa_exempt)/3.0;
  bool blended=blend!=0;
  if(hd_pixel){
    if(blended){
      vec3 b=old.rgb;
      int m=state.w;
      hf=m==0 ? (b+hf)/2.0 : m==1 ? b+hf : m==2 ? b-hf : b+hf/4.0;
    }
    result=vec4(clamp(hf,0.0,1.0),alpha);
  } else {
    if(blended){
      ivec3 b=ivec3(floor(old.rgb*255.0+0.5))>>3;
      int m=state.w;
      c=m==0 ? (b+c)/2 : m==1 ? b+c : m==2 ? b-c : b+c/4;
    }
    c=clamp(c,0,31);
    result=vec4(vec3((c<<3)|(c>>2))/255.0,alpha);
  }
  depth_result=uvec4(blended ? stored : (depth_state.y==2 ? key : 0u),0u,0u,0u);
  if(depth_view.x==1 || depth_view.x==3){
    result.rgb=blended ? old.rgb : depth_gray(depth_result.r,fwidth(log2(float(max(depth_result.r,1u)))*16.0));
  } else if(depth_view.x==2){
    int cls=depth_view.y;
    vec3 tint=cls==1 ? vec3(1.0,0.85,0.1) : cls==2 ? vec3(0.1,0.9,0.2) : cls==3 ? vec3(1.0,0.15,0.15)
                     : vec3(dot(result.rgb,vec3(0.3,0.59,0.11)));
    result.rgb=cls==0 ? tint*0.6 : mix(result.rgb,tint,0.55);
  }
}

void main(){
  result=vec4(0.0); depth_result=uvec4(0u);
#ifdef NATIVE_GPU_INTERLOCK
  load_parameters();
  written=true;
  bool shaded=shade_source();
  beginInvocationInterlockARB();
  if(written) commit_pixel(shaded);
  if(written){
    imageStore(destination_image,ivec2(gl_FragCoord.xy),result);
    if(depth_state!=ivec4(0)) imageStore(destination_depth_image,ivec2(gl_FragCoord.xy),depth_result);
  }
  endInvocationInterlockARB();
  if(!written) discard;
#else
  bool shaded=shade_source();
  commit_pixel(shaded);
#endif
}
)GLSL";

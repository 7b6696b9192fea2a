// Device bring-up (see device_bringup.h): the renderer backend, the GPU and
// its settings, the devices in order, the pads, the sound processor, the
// CD-ROM drive, the region's timing, the text-image guard, disc speed and
// the memory cards. Every failure prints one line and returns status 1; no
// shutdown runs on those paths.
#include "host/run/device_bringup.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/game_options_store.h"
#include "config/text_file.h"
#include "game/native_render/native_host.h"
#include "host/audio/audio_pump.h"
#include "host/frame/pacing_state.h"
#include "host/run/card_exit.h"
#include "host/run/pad_capture.h"
#include "host/runtime/mod_policy.h"
#include "host/runtime/presentation_settings.h"
#include "host/runtime/runtime_settings.h"
#include "host/startup/boot/boot_phase.h"
#include "host/startup/hooks/hook_adapters.h"
#include "mods/runtime/disc_sectors.h"
#include "mods/runtime/hd_texture.h"
#include "render/gl/presentation/gl_post.h"
#include "render/native_gpu/native_settings.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/trace/fntrace.h"
#include "runtime/core/crash/freeze_dump.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/memory/ram_provenance.h"
#include "runtime/core/time/timers.h"
#include "runtime/devices/spu/audio_trace.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/gte/gte_widescreen.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/gte/pgxp.h"
#include "runtime/devices/sio/memcard.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/devices/spu/spu_shadow.h"
#include "runtime/disc/boot/boot_media.h"
#include "runtime/disc/image/disc_identity.h"
#include "runtime/disc/image/disc_path.h"
#include "runtime/disc/image/iso_reader.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/gpu/render/gr_backend.h"
#include "runtime/gpu/render/screen_lut.h"
#include "runtime/gpu/render/vk_backend.h"
#include "state/savestate/boot_state.h"

namespace fs = std::filesystem;

namespace {

// Cycles between vertical blanks, stored in vblank_cycles by host_apply_region_timing. The PAL
// period is exactly 6/5 of the NTSC one (564480 x 6 / 5 = 677376), which is the ratio of 60 to 50
// fields a second.
constexpr uint32_t kVblankNtsc = 564480, kVblankPal = 677376;
constexpr size_t kExeHeader = 2048;

// State that outlives the bring-up call. exit_handlers goes from false to true once, so a repeated
// bring-up does not register the atexit handlers again.
struct BringUpState {
  bool exit_handlers = false;
  // The text the guard compares RAM with must live as long as the run.
  std::vector<uint8_t> text;
};
BringUpState s_bringup;

// An environment switch that overrides a setting: off when empty or
// beginning with "0", on otherwise; the setting when unset.
bool env_override(const char* name, bool setting) {
  const char* v = std::getenv(name);
  if (!v) return setting;
  return v[0] != '\0' && v[0] != '0';
}

const char* on_off(bool on) { return on ? "on" : "off"; }

// Runs before the other steps because they read its results: apply_scale takes its upper limit
// from rt.renderer and its netplay branch from netplay_dual_raster. A Vulkan request is rewritten
// to OpenGL in the settings themselves, so later readers see the backend really asked for.
void choose_backend(HostStartupState* state) {
  HostRuntimeSettings& rt = host_runtime_settings();
  if (rt.renderer == HOST_RENDERER_VULKAN) {
    std::printf("corvane: Vulkan renderer is not available in this build (PSX_ENABLE_VULKAN=OFF); using OpenGL instead.\n");
    rt.renderer = HOST_RENDERER_OPENGL;
  }
  HostPresentRoads& roads = g_host_present_roads;
  // All three flags are cleared first, so a run without netplay, or with the software renderer,
  // keeps nothing from an earlier choice.
  roads.netplay_gpu_ready = roads.netplay_dual_raster = roads.netplay_gpu_forced = 0;
  const bool gl = rt.renderer == HOST_RENDERER_OPENGL;
  if (state->netplay.enabled) {
    roads.netplay_gpu_forced = 1;  // the guest renders in software at 1x
    if (gl) {
      roads.netplay_dual_raster = 1;
      gr_set_backend(1);
      std::printf("corvane: netplay \u2014 dual-raster (SW@1x CPU-auth + OpenGL present quality; no FBO readback)\n");
      std::printf("corvane: renderer backend requested: opengl (netplay dual-raster)\n");
    } else {
      gr_set_backend(0);
      std::printf("corvane: renderer backend requested: software (netplay sim)\n");
    }
    return;
  }
  gr_set_backend(gl ? 1 : 0);
  std::printf("corvane: renderer backend requested: %s\n", gl ? "opengl" : "software");
}

// The render mode from game.toml, PSX_NATIVE_RENDER_MODE and --render-mode.
// Outside the original mode the mode control starts with the settings'
// interpolation and smoothing.
void resolve_native_render_mode(const HostStartupState& state) {
  HostRuntimeSettings& rt = host_runtime_settings();
  const NativeRenderMode mode = native_render_mode_resolve(
      state.game.render_mode.c_str(), std::getenv("PSX_NATIVE_RENDER_MODE"), state.render_mode);
  rt.native_render_mode = mode == NATIVE_RENDER_MODE_NATIVE;
  // The full mode is kept beside the native_render_mode flag, because a mode that is neither
  // original nor native leaves that flag false and still starts the mode control below.
  rt.render_mode = uint32_t(mode);
  if (mode != NATIVE_RENDER_MODE_ORIGINAL)
    host_native_mode_control_init(rt.frame_interpolation != 0, rt.smooth_60fps_request > 0);
  host_native_stream_init(mode == NATIVE_RENDER_MODE_NATIVE);
}

// Clamps the supersampling factor and hands it to the backend. The limit is 8 with OpenGL and 4
// otherwise, so a setting of 6 stays 6 on OpenGL and becomes 4 in software; zero and negative
// settings become 1.
void apply_scale(HostStartupState* state) {
  resolve_native_render_mode(*state);
  HostPresentationSettings& p = g_host_presentation;
  const int top = host_runtime_settings().renderer == HOST_RENDERER_OPENGL ? 8 : 4;
  if (p.supersampling < 1) p.supersampling = 1;
  if (p.supersampling > top) p.supersampling = top;
  // The native mode fixes the backend at 1x and returns before the read-back at the end, so
  // p.supersampling keeps the clamped setting here and not the backend's scale.
  if (host_runtime_settings().native_render_mode) {
    gr_set_scale(1);
    return;
  }
  if (g_host_present_roads.netplay_dual_raster) {
    gr_set_scale(p.supersampling);
    if (p.supersampling >= 2)
      std::printf("corvane: netplay GL present supersampling %dx (SW authority stays 1x)\n", p.supersampling);
  } else if (state->netplay.enabled) {
    gr_set_scale(1);
    if (p.supersampling >= 2)
      std::printf("corvane: netplay sim supersampling clamped to 1x (settings %dx kept for offline)\n", p.supersampling);
  } else {
    gr_set_scale(p.supersampling);
  }
  // The backend has the last word: the setting takes the scale it reports, and the messages and
  // tests in apply_filters_and_reports then speak of the scale in effect.
  p.supersampling = gr_scale();
}

// Pushes the picture settings to the renderers and prints what is on. It runs after apply_scale
// because its messages test the final supersampling factor. Environment overrides are written back
// into the runtime settings, so code that reads them later sees the effective value.
void apply_filters_and_reports() {
  HostRuntimeSettings& rt = host_runtime_settings();
  HostPresentationSettings& p = g_host_presentation;
  // In mode 3 a factor of 5 or more is lowered to 4, for example 8 to 4; other modes keep theirs.
  // This comes before the two setters so that the renderer receives the lowered factor.
  if (p.antialiasing_mode == 3 && rt.antialiasing_factor >= 5) rt.antialiasing_factor = 4;
  gl_renderer_set_antialiasing(p.antialiasing_mode);
  gl_renderer_set_antialiasing_factor(rt.antialiasing_factor);
  gr_set_texture_filter(rt.texture_filtering);
  gl_renderer_set_sprite_filter(rt.sprite_filtering);
  gl_renderer_set_anisotropy(rt.anisotropic_filtering);
  rt.geometry_correction = env_override("PSX_GEOMETRY_CORRECTION", rt.geometry_correction);
  rt.perspective_texturing = env_override("PSX_PERSPECTIVE_TEXTURING", rt.perspective_texturing);
  rt.dithering = env_override("PSX_DITHERING", rt.dithering);
  rt.pgxp_cpu_mode = env_override("PSX_PGXP_CPU_MODE", rt.pgxp_cpu_mode);
  pgxp_set_cpu_mode(rt.pgxp_cpu_mode ? 1 : 0);
  pgxp_set_tolerance(rt.pgxp_tolerance);
  gte_geometry_correction_set(rt.geometry_correction ? 1 : 0);
  gpu_texture_correction_set(rt.perspective_texturing ? 1 : 0);
  gpu_dithering_set(rt.dithering ? 1 : 0);
  rt.scanlines = env_override("PSX_SCANLINES", rt.scanlines);
  if (const char* s = std::getenv("PSX_SCANLINE_STRENGTH")) {
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    // The strength changes only when a number was read and lies in 0 to 1. An empty or non-numeric
    // text leaves end at s, and a NaN fails both comparisons, so the configured strength stays.
    // Text after the number is not looked at: "0.5x" counts as 0.5.
    if (end != s && v >= 0.0 && v <= 1.0) rt.scanline_strength = float(v);
  }
  gl_renderer_set_scanlines(rt.scanlines ? 1 : 0, rt.scanline_strength);

  if (rt.geometry_correction)
    std::printf("corvane: geometry correction %s, perspective texturing %s%s\n", "on", on_off(rt.perspective_texturing),
                p.supersampling < 2 ? " (needs [video] supersampling >= 2 to be visible)" : "");
  else if (rt.perspective_texturing)
    std::printf("corvane: geometry correction %s, perspective texturing %s%s\n", "off", "on", "");

  // The renderers take the stretch pair when it is set, else the display aspect.
  const bool stretched = rt.display_stretch_num > 0 && rt.display_stretch_den > 0;
  // Both halves of the stretch pair must be positive to count, so a half-set pair falls back to
  // the display aspect and no zero from it reaches the aspect setters.
  const int32_t aspect_num = stretched ? rt.display_stretch_num : p.display_aspect_num;
  const int32_t aspect_den = stretched ? rt.display_stretch_den : p.display_aspect_den;
  gl_renderer_set_display_aspect(aspect_num, aspect_den);
  gl_renderer_set_display_stretch(rt.display_stretch_num, rt.display_stretch_den);
  vk_renderer_set_display_aspect(aspect_num, aspect_den);
  // Cross-multiplying tests for 4:3 without division or a reduced fraction: 16:9 gives 48 against
  // 36 and is reported, while 4:3 (12 and 12) and 8:6 (24 and 24) are not. The test uses the
  // display aspect even when a stretch pair is set.
  if (p.display_aspect_num * 3 != p.display_aspect_den * 4)
    std::printf("corvane: widescreen %d:%d (%s%s%s; engages at game entry)\n", p.display_aspect_num,
                p.display_aspect_den, p.native_wide ? "native-wide, present 1:1" : "GTE X-squash + stretched present",
                "", "");
  gpu_set_screen_kind(rt.screen_model);
  if (p.supersampling >= 2 || rt.texture_filtering || rt.sprite_filtering)
    std::printf("corvane: supersampling %dx (antialiasing %s, texture filter %s, sprite filter %s)\n", p.supersampling,
                on_off(p.antialiasing_mode != 0), rt.texture_filtering ? "bilinear" : "nearest",
                rt.sprite_filtering ? "bilinear" : "nearest");
  static const char* const kModels[] = {"raw", "crt", "composite", "trinitron"};
  // The range check keeps the index inside the four names; model 0, "raw", prints nothing.
  if (rt.screen_model >= 1 && rt.screen_model <= 3)
    std::printf("corvane: screen-colour model %s\n", kModels[rt.screen_model]);
}

// The shadow switch is set before spu_init, and the audio pump is installed last, once the sound
// processor is set up and the turbo sink flag is cleared.
void bring_up_spu() {
  const bool hq = host_runtime_settings().spu_hq;
  spu_shadow_set_enabled(hq ? 1 : 0);
  if (hq) std::printf("corvane: SPU float-shadow enabled (verified-enhancement)\n");
  spu_init();
  host_runtime_settings().turbo_audio_sink = false;
  psx_audio_install_pump();
}

// Returns -1 to go on and an exit status of 0 or more to stop. Starting without a disc is allowed:
// the drive is initialised with null and bring-up continues. Only a disc that was named and is not
// in the drive afterwards is an error.
int mount_disc(const HostStartupState& state) {
  const std::string& disc = state.effective_disc;
  cdrom_init(disc.empty() ? nullptr : disc.c_str());
  if (disc.empty() || cdrom_has_disc()) return -1;
  // The path is resolved here only for the message, to show which file the selection led to when
  // that differs from the one selected.
  const CorvaneV4::DiscPathResolution r = CorvaneV4::resolve_disc_path(disc);
  std::string text =
      "The disc image was found and verified, but the CD-ROM drive could not mount it, so the game would boot "
      "with an empty drive.\n\nSelected:\n" + disc;
  if (r.image.string() != disc) text += "\nMounted as:\n" + r.image.string();
  if (!r.message.empty()) text += "\n\n" + r.message;
  text += "\n\nIf this is a .cue, check that every FILE line it names exists next to it; selecting the .bin directly "
          "also works.";
  std::fprintf(stderr, "%s: %s\n", "Disc Could Not Be Mounted", text.c_str());
  return HOST_EXIT_FAILURE;
}

void register_warm_routes(const HostStartupState& state) {
  for (const auto& route : state.game.warm_cd_routes) {
    // The route's sectors are rebuilt as one contiguous array of 32-bit integers, because the
    // drive is given a plain pointer and a count.
    std::vector<int32_t> entries(route.lbas.begin(), route.lbas.end());
    cdrom_register_warm_route(int32_t(route.arm_lba), entries.data(), int32_t(entries.size()),
                              route.instant_max_per_frame);
    std::printf("corvane: warm CD route armed at LBA %d (%zu entries, %d sectors/frame)\n", int32_t(route.arm_lba),
                entries.size(), route.instant_max_per_frame);
  }
}

// Sets the region's timing in two steps. The empty region first gives NTSC timing and leaves the
// drive's region string alone, so a run without a disc has valid timing. With a disc, the
// identified region is then applied over it.
void identify_region(HostStartupState* state) {
  host_apply_region_timing("");
  state->disc_has_volume = true;
  if (state->effective_disc.empty()) return;
  const CorvaneV4::DiscIdentity id = CorvaneV4::identify_disc(state->effective_disc, "", 0, false, false, nullptr);
  state->disc_has_volume = id.iso_header;
  // Stray bytes are reported and bring-up goes on; they do not change the region or stop the boot.
  for (const auto& [file, bytes] : id.stray_tails) {
    const std::string text =
        file + " ends in " + std::to_string(bytes) + " stray bytes after its last whole sector; they are ignored.";
    CorvaneV4::boot_media_report("Disc Image Warning", text);
  }
  host_apply_region_timing(id.region);
  if (!id.boot_serial.empty())
    std::printf("corvane: disc region %s (serial %s)\n", id.region.empty() ? "?" : id.region.c_str(),
                id.boot_serial.c_str());
}

// Reads a little-endian word byte by byte, so neither alignment nor the host's byte order matters:
// bytes 00 00 01 80 give 0x80010000. The caller must make sure that o + 3 lies inside the vector.
uint32_t rd32(const std::vector<uint8_t>& b, size_t o) {
  return uint32_t(b[o]) | uint32_t(b[o + 1]) << 8 | uint32_t(b[o + 2]) << 16 | uint32_t(b[o + 3]) << 24;
}

// Registers an executable's text after its header; its load address is the
// header's unless the game configuration names one.
bool register_text(const std::vector<uint8_t>& exe, uint32_t load_address, uint32_t* lo, uint32_t* hi) {
  // The file must be longer than the header. That also puts the load address read at 0x18 in range
  // and guarantees at least one byte of text.
  if (exe.size() <= kExeHeader) return false;
  if (!load_address) load_address = rd32(exe, 0x18);
  // The bytes are copied into s_bringup before their address is handed over, since exe belongs to
  // the caller. Another assign could move the buffer under the registered pointer; arm_text_guard
  // avoids this by stopping at the first source that succeeds.
  s_bringup.text.assign(exe.begin() + kExeHeader, exe.end());
  // Drops the top three address bits, which select the MIPS segment, to get the physical address:
  // 0x80010000 becomes 0x00010000. With 0x1000 bytes of text the range is then 0x00010000 to
  // 0x00011000, its end not included.
  const uint32_t base = load_address & 0x1FFFFFFF;
  dirty_ram_register_text_image(base, s_bringup.text.data(), uint32_t(s_bringup.text.size()));
  *lo = base;
  *hi = base + uint32_t(s_bringup.text.size());
  return true;
}

// First choice for the guard's text: the executable named by the game configuration. Every failure
// returns false without a message, so the caller can still try the disc.
bool arm_from_local_exe(const HostStartupState& state) {
  if (state.game.exe_path.empty()) return false;
  fs::path path = state.game.exe_path;
  // A relative path is taken from the project root when there is one, so the result does not
  // depend on the working directory.
  if (path.is_relative() && !state.game.project_root.empty()) path = state.game.project_root / path;
  std::string bytes;
  if (CorvaneV4::read_text_file(path, bytes) != CorvaneV4::TextFileRead::ok) return false;
  const std::vector<uint8_t> exe(bytes.begin(), bytes.end());
  uint32_t lo = 0, hi = 0;
  if (!register_text(exe, state.game.load_address, &lo, &hi)) return false;
  std::printf("corvane: text image guard armed (0x%08X..0x%08X, local EXE)\n", lo, hi);
  return true;
}

// Splits at either kind of slash on every platform, since disc paths use backslashes:
// "dir\GAME.EXE" gives "GAME.EXE". A path that ends in a slash gives an empty name.
std::string file_name_part(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Second choice: the executable on the disc. The configured file name is looked up first; if the
// disc does not have it, the boot line of SYSTEM.CNF names the file. A non-empty name means that
// entry was filled in by a successful lookup.
bool arm_from_disc(const HostStartupState& state) {
  if (state.effective_disc.empty()) return false;
  PS1::ISOReader iso;
  if (!iso.Open(state.effective_disc)) return false;
  PS1::ISOFileEntry entry;
  std::string name;
  const std::string configured = file_name_part(state.game.exe_path.string());
  if (!configured.empty() && iso.FindFile(configured, entry)) name = configured;
  if (name.empty()) {
    std::vector<uint8_t> cnf(2047);
    const size_t n = iso.ReadFile("SYSTEM.CNF", cnf.data(), cnf.size());
    // Only the n bytes read are parsed. A count of 0 gives an empty name, and the function then
    // gives up at the check below.
    const std::string boot = host_system_cnf_exe_name(reinterpret_cast<const char*>(cnf.data()), n);
    if (!boot.empty() && iso.FindFile(boot, entry)) name = boot;
  }
  if (name.empty() || entry.size <= kExeHeader) return false;
  std::vector<uint8_t> exe(entry.size);
  // A short read is refused, because the guard would otherwise compare RAM with the zeros left at
  // the end of the buffer.
  if (iso.ReadFile(name, exe.data(), exe.size()) != exe.size()) return false;
  uint32_t lo = 0, hi = 0;
  // The zero makes register_text take the load address from the executable's own header.
  if (!register_text(exe, 0, &lo, &hi)) return false;
  std::printf("corvane: text image guard armed (0x%08X..0x%08X, disc %s)\n", lo, hi, name.c_str());
  return true;
}

// With a game named, or a disc to boot: the compiled main executable runs
// only while the booted program's text is the one it was translated from.
void arm_text_guard(const HostStartupState& state) {
  if (!state.game_arg_given && state.effective_disc.empty()) return;
  // The short circuit matters: the disc is tried only when the local file failed, so text is
  // registered at most once per call.
  if (arm_from_local_exe(state) || arm_from_disc(state)) return;
  std::printf("corvane: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) \u2014 native text "
              "dispatch will be conservative\n");
}

// Chooses the drive's speed divisor and its sectors-per-frame budget for instant reads. The game's
// setting maps "instant" to 0, "2x" to 2 and "4x" to 4; any other text means 1, normal speed. A
// mod's values take precedence over the game's.
void apply_disc_speed(const HostStartupState& state) {
  const HostModPolicy& mod = host_mod_policy();
  int32_t divisor = 1;
  if (state.game.has_disc_speed) {
    const std::string& s = state.game.disc_speed;
    divisor = s == "instant" ? 0 : s == "4x" ? 4 : s == "2x" ? 2 : 1;
  }
  // Zero is a real choice here, instant, so only a negative divisor means that the mod sets none.
  if (mod.disc_speed_divisor >= 0) divisor = mod.disc_speed_divisor;
  cdrom_set_game_speed(divisor);
  // The budgets start at 1, so smaller values mean unset. With neither set, the drive keeps the
  // rate it has, which the message below reads back from it.
  if (mod.instant_read_budget >= 1) cdrom_set_instant_rate(mod.instant_read_budget);
  else if (state.game.instant_max_per_frame >= 1) cdrom_set_instant_rate(state.game.instant_max_per_frame);
  if (divisor != 1)
    std::printf("corvane: disc speed divisor=%d (applied post-BIOS, instant budget %d/frame)\n", divisor,
                cdrom_get_instant_rate());
}

// Every way out of the process ends here; the paths that end a run set the
// status themselves (host_exit_status), this one names a lost card on the
// others too. A run's shutdown made the final flush already, and may have
// given up on a write the player would not wait for: no second try then.
void flush_cards_at_exit() {
  if (!host_card_exit_flushed()) memcard_flush_all();
  memcard_report_lost();
}
void save_options_at_exit() { game_options_save_now(); }

void bring_up_cards(const HostStartupState& state) {
  const HostSessionValues& s = state.session;
  // These strings must stay alive until memcard_init_slots returns, because spec holds pointers
  // into them. An empty path is passed as null, not as an empty string.
  const std::string p1 = s.card_path[0].string(), p2 = s.card_path[1].string();
  const MemcardSlotSpec spec[2] = {{p1.empty() ? nullptr : p1.c_str(), s.card_enabled[0] ? 1 : 0},
                                   {p2.empty() ? nullptr : p2.c_str(), s.card_enabled[1] ? 1 : 0}};
  memcard_init_slots(state.memcard_dir.c_str(), spec);
  // A fresh table at revision 1: an empty provenance record that
  // savestates can carry even while tracking stays off.
  ram_provenance_init(memory_get_ram_size());
  ram_provenance_reset();
  if (!s_bringup.exit_handlers) {
    s_bringup.exit_handlers = true;
    // atexit handlers run in reverse order of registration, so at exit the options are saved first
    // and the cards are flushed after that.
    std::atexit(flush_cards_at_exit);
    std::atexit(save_options_at_exit);
    freeze_heartbeat_start("psx-runtime");
  }
  if (state.game.entry_pc) fntrace_set_game_range(state.game.entry_pc, 0);
}

// The savestate hook of the GPU step: the native renderer's checkpoint,
// carried as section 17 in the native render mode; in the other modes the
// table is installed disabled, so section 17 is written empty and a load
// does not ask for it.
void install_savestate_hooks() {
  const BootStateNativeCheckpointHooks checkpoint = host_checkpoint_hooks(host_runtime_settings().native_render_mode);
  boot_state_set_native_checkpoint_hooks(&checkpoint);
}

}  // namespace

// Connects the texture replacement runtime to its three users: the native renderer, the backend's
// VRAM observer and the savestates. It takes the VRAM pointer at once, so bring-up calls it after
// gpu_init. The tables are static, so a pointer to one stays valid after the call.
void host_install_hd_texture_hooks() {
  hd_texture_runtime_set_vram(gpu_get_vram_ptr());
  static const OdRenderHdTextureHooks native = {hd_texture_runtime_resolve_semantic, hd_texture_runtime_on_upload,
                                                hd_texture_runtime_on_copy, hd_texture_runtime_on_fill};
  od_render_native_work_set_hd_texture_hooks(&native);
  static const GrVramObserver observer = {psx_host_hd_upload, psx_host_hd_copy, psx_host_hd_fill};
  gr_set_vram_observer(&observer);
  static const BootStateHdTextureHooks state = {hd_texture_runtime_state_bytes, hd_texture_runtime_state_write,
                                                hd_texture_runtime_state_read, hd_texture_runtime_state_reset};
  boot_state_set_hd_texture_hooks(&state);
}

// Works out a window size with aspect a:b, 4:3 when either is not positive. With known bounds and
// no setting, the width starts at the full bounds: 1920 x 1040 at 4:3 would need 1440 lines, so
// the width becomes 1040 x 4 / 3 = 1386 and the height 1039. Without bounds the default is 1280 x
// 960.
void host_window_size(int32_t setting, int32_t bounds_w, int32_t bounds_h, int32_t a, int32_t b, int32_t* width,
                      int32_t* height) {
  if (a <= 0 || b <= 0) a = 4, b = 3;
  int32_t w;
  if (bounds_w > 0 && bounds_h > 0) {
    w = setting > 0 ? setting : bounds_w;
    if (w < 640) w = 640;
    // The bounds are applied after the 640 minimum and win over it, so on a small screen the width
    // can end below 640. The 64-bit products below keep large sizes from overflowing.
    if (w > bounds_w) w = bounds_w;
    if (int64_t(w) * b / a > bounds_h) w = int32_t(int64_t(bounds_h) * a / b);
  } else {
    w = setting > 0 ? (setting < 640 ? 640 : setting) : 1280;
  }
  *width = w;
  *height = int32_t(int64_t(w) * b / a);
}

// Finds the boot file name in the text of SYSTEM.CNF, or returns an empty string when there is no
// "cdrom:". For "BOOT = cdrom:\SLUS_000.01;1" it skips the backslash, stops at the semicolon and
// returns "SLUS_000.01".
std::string host_system_cnf_exe_name(const char* text, size_t length) {
  std::string raw(text, strnlen(text, length));
  // The search runs on a lowered copy so that "CDROM:" matches too. Lowering keeps the length, so
  // the position found also holds in raw, from which the name is cut with its case intact.
  std::string lower(raw);
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  size_t at = lower.find("cdrom:");
  if (at == std::string::npos) return "";
  at += 6;
  while (at < raw.size() && (raw[at] == '/' || raw[at] == '\\')) ++at;
  size_t end = at;
  while (end < raw.size() && end - at < 65 && !std::strchr("\t\n\r ;", raw[end])) ++end;
  return file_name_part(raw.substr(at, end - at));
}

// Sets the vertical blank period and the frame pacer together, so guest time and pacing agree on
// the region. Every region but "PAL" gets NTSC timing; an unknown or empty one also leaves the
// drive's region string as it was.
void host_apply_region_timing(const std::string& region) {
  if (region == "PAL") {
    cdrom_set_disc_scex("SCEE");
    vblank_cycles = kVblankPal;
    frame_pacer_set_guest_region(1);
    return;
  }
  if (region == "NTSC-J") cdrom_set_disc_scex("SCEI");
  else if (region == "NTSC-U") cdrom_set_disc_scex("SCEA");
  vblank_cycles = kVblankNtsc;
  frame_pacer_set_guest_region(0);
}

// Returns -1 when the run can go on, else the exit status. The backend is chosen before gpu_init,
// and the disc is mounted before its region and text are examined. mount_disc is the one step here
// whose status can end the sequence.
int host_bring_up_devices(HostStartupState* state) {
  choose_backend(state);
  gpu_init();
  host_install_hd_texture_hooks();
  apply_scale(state);  // resolves the render mode the checkpoint table depends on
  install_savestate_hooks();
  apply_filters_and_reports();

  dma_init();
  mdec_init();
  timers_init();
  interrupts_init();
  sio_init();
  psx_event_step_conservative_env_init();
  host_pads_bring_up(*state);
  bring_up_spu();

  if (int status = mount_disc(*state); status >= 0) return status;
  register_warm_routes(*state);
  identify_region(state);
  arm_text_guard(*state);
  // The guard has read the stock executable; from here the drive delivers
  // the plan's disc patches.
  mod_runtime_enable_disc_patches();
  apply_disc_speed(*state);
  bring_up_cards(*state);

  if (state->headless) {
    audio_trace_init();
    psx_set_midframe_audio_pump(psx_audio_pump);
    // One pump is run by hand right after the mid-frame pump is installed, before bring-up
    // returns.
    psx_audio_pump();
    std::printf("corvane: headless frontend enabled\n");
  }
  return -1;
}

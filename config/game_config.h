// The game configuration: game.toml parsed into one plain value record. The
// file describes the one game build the program carries: its identity and main
// executable, its discs, what a netplay peer must match, how the offline
// translator produced the generated code, where the widescreen layer may touch
// the game's code, and the run-time, video, audio and controller defaults the
// build ships with.
//
// The record holds no invariants beyond those the reader establishes. Guest
// addresses are stored as written (KSEG0, KSEG1 or physical form); where two
// addresses are compared, only their low 29 bits count.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace CorvaneV4 {

// One instruction patch applied to the game's code by the translator.
struct ZudeduilerPatch {
  std::string id;         // unique within the file, not empty
  uint32_t address = 0;   // a multiple of 4, as written
  uint32_t expected = 0;  // instruction word that must be at `address`
  uint32_t replacement = 0;
  std::string note;
};

// Widescreen code sites: the instruction word expected at each guest address.
struct WidescreenSignedBoundSite {
  uint32_t address = 0;
  uint32_t expected = 0;  // LUI, or ADDIU/ORI rt, $zero, edge
};

struct WidescreenCullKeepSite {
  uint32_t address = 0;
  uint32_t expected = 0;  // SLT, SLTU, SLTI or SLTIU
  int32_t result = 0;     // 0 or 1
};

struct WidescreenAngleSite {
  uint32_t address = 0;
  uint32_t expected = 0;  // ADDI/ADDIU rt, $zero, 1..1023
};

struct WidescreenAspectConeSite {
  uint32_t address = 0;
  uint32_t expected = 0;         // SLT or SLTI
  int32_t cosine_threshold = 0;  // 1..1023
  int32_t object_reg = 0;        // MIPS register numbers 0..31
  int32_t x_reg = 0;
  int32_t z_reg = 0;
  int32_t y_reg = 0;
  bool queue_guard = true;
};

// Run-time defaults of the build: [runtime], localization, [lumetta_timing],
// [video], [audio] and [controller].
struct RuntimeConfig {
  struct LanguageOption {
    std::string code;
    std::string label;
  };

  // A warm CD route of the CD-ROM drive: reading `arm_lba` arms the route.
  struct WarmCdRoute {
    uint32_t arm_lba = 0;                // 0..0x7FFFFFFF
    std::vector<uint32_t> lbas;          // 1..64 sectors, each 0..0x7FFFFFFF
    int32_t instant_max_per_frame = 32;  // 1..4096
  };

  bool has_debug_port = false;
  uint16_t debug_port = 0;
  std::string render_mode = "original";  // "original", "shadow" or "native"
  std::string language = "en";
  std::vector<LanguageOption> languages;
  bool has_window_title = false;
  std::string window_title;
  bool has_controller = false;
  std::string controller;  // "digital" or "dualshock"
  bool has_memcard_dir = false;
  std::filesystem::path memcard_dir;
  bool has_disc_speed = false;
  std::string disc_speed;
  bool has_instant_max_per_frame = false;
  int32_t instant_max_per_frame = 0;
  std::vector<WarmCdRoute> warm_cd_routes;  // at most 16 from the array
  bool fast_boot = false;
  bool openbios = true;
  bool bios_hle = true;
  bool bios_hle_keep_intro = false;
  bool hle_scheduler = true;
  bool overlay_cache = false;
  bool overlay_capture_history = false;
  std::string overlay_capture_persist_dir;  // relative to the project root, not resolved
  bool turbo_loads = false;
  bool has_turbo_loads = false;
  bool offer_turbo_loads = false;
  bool has_offer_turbo_loads = false;
  bool turbo_audio_sink = false;
  bool idle_skip = false;
  bool has_overlay_autocompile_cmd = false;
  std::string overlay_autocompile_cmd;
  bool has_overlay_autocompile_cmd_tcc = false;
  std::string overlay_autocompile_cmd_tcc;
  std::string overlay_backend;
  bool has_overlay_region_floor = false;
  uint32_t overlay_region_floor = 0;
  std::vector<uint32_t> overlay_native_block;

  bool has_lumetta_timing = false;
  std::string lumetta_timing_mode = "stock";
  int32_t lumetta_timing_extra_early = 0;  // 0..60
  int32_t lumetta_timing_extra_late = 0;   // 0..60

  // [video]
  int32_t supersampling = 1;        // 1..8
  int32_t window_width = 0;         // 640..7680; 0: chosen at start-up
  int32_t antialiasing = 1;         // 0 off, 1 FXAA, 2 SMAA, 3 TAA, 4 MSAA, 5 SSAA
  int32_t antialiasing_factor = 4;  // 1, 2, 4, 8 or 16
  int32_t texture_filtering = 0;    // 0 nearest, 1 bilinear
  int32_t sprite_filtering = 0;
  int32_t anisotropic_filtering = 0;  // 0, 2, 4, 8 or 16
  int32_t renderer = 1;               // 0 software, 1 opengl, 2 vulkan
  bool geometry_correction = false;
  bool perspective_texturing = false;
  bool dithering = true;
  bool pgxp_cpu_mode = false;
  double pgxp_tolerance = 0.5;
  bool offer_vulkan = false;
  bool low_latency_input = true;
  int32_t vsync = 1;  // 1 on, 0 off, -1 adaptive
  int32_t fps = 30;   // 30, 60, 120 or 240
  bool offer_frame_interpolation = true;
  int32_t crt_filter = 0;  // 0 raw, 1 crt, 2 composite, 3 trinitron
  bool scanlines = false;
  double scanline_strength = 0.5;  // 0..1
  bool auto_skip_fmv = false;
  bool offer_skip_fmv = true;
  int32_t fmv_skip_total_table = 0;
  int32_t fmv_skip_movie_id = 0;
  int32_t fmv_skip_end_total = 0;
  bool fmv_skip_no_xa = false;
  int32_t fmv_skip_no_xa_hold = 4;  // VBlanks, 4..3600
  int32_t aspect_width = 4;
  int32_t aspect_height = 3;

  // [audio]
  int32_t buffer_ms = 180;  // 30..500
  bool spu_hq = false;

  // [controller]; pad modes 1 analog, 2 digital
  bool has_pad_modes = false;
  int32_t p1_mode = 1;
  int32_t p2_mode = 1;
  bool has_p1_device = false;
  bool has_p2_device = false;
  std::string p1_device;
  std::string p2_device;
  bool lock_mode = false;
  bool lock_device = false;
  bool stick_drives_dpad = false;
  bool has_deadzone = false;
  int32_t deadzone = 0;  // 0..32767
  bool has_multitap_port = false;
  int32_t multitap_port = 1;  // 1 or 2
  bool has_multitap_analog = false;
  bool multitap_analog = true;
  bool legacy_pad_config = false;
  bool has_anti_deadzone = false;
  int32_t anti_deadzone = 0;  // 0..32767
};

struct GameConfig {
  // Identity, discs and netplay.
  std::filesystem::path config_path;   // absolute path of the file read
  std::filesystem::path project_root;  // every relative path resolves against it
  std::string name;
  std::string id;  // one file-name component (no separators, ".", ".." or control characters)
  std::string region;
  int32_t players = 1;
  std::filesystem::path exe_path;
  uint32_t load_address = 0;
  uint32_t entry_pc = 0;
  uint32_t text_size = 0;
  uint32_t stack_base = 0x801FFFF0;
  std::vector<std::filesystem::path> discs;  // disc 1 first
  std::vector<std::string> disc_serials;
  bool has_disc_crc = false;
  uint32_t disc_crc = 0;
  std::string disc_sha1;  // lower case
  bool require_cue = false;
  int32_t required_tracks = 0;
  bool has_required_leadout_lba = false;
  int32_t required_leadout_lba = 0;
  std::string required_disc_fp;
  std::vector<std::string> required_disc_fps;
  std::string local_viewport;         // "" or "vertical_split"
  std::string local_viewport_aspect;  // "", "16:9", "21:9" or "adaptive"

  // [zudeduiler]: how the translator produced the generated code.
  std::filesystem::path seeds;
  std::filesystem::path bios_thunks;
  std::filesystem::path bios_config;
  std::filesystem::path out_dir;
  bool strict = true;
  std::string discovery = "whole-image";  // or "reachable"
  std::string out_stem;
  std::vector<ZudeduilerPatch> patches;  // file order

  RuntimeConfig runtime;

  std::vector<uint32_t> sprite_tag_funcs;
  uint32_t sprite_anchor_addr = 0;
  bool hud_sprt_squash = false;
  bool auto_ui_squash = false;

  // Data shards, translator function lists and [load_accel.vsync_query].
  std::vector<uint32_t> data_shard_funcs;
  std::vector<uint32_t> mod_function_entry_funcs;
  std::vector<uint32_t> hot_funcs;
  bool load_charge_batch = false;
  std::vector<uint32_t> load_charge_batch_funcs;
  uint32_t vsync_query_func = 0;
  uint32_t vsync_query_counter_addr = 0;
  uint32_t vsync_query_gpustat_ptr_addr = 0;
  uint32_t vsync_query_timer1_ptr_addr = 0;
  uint32_t vsync_query_timer1_cache_addr = 0;
  std::vector<uint32_t> event_horizon_sites;
  std::vector<uint32_t> event_horizon_extra_sites;
  bool event_horizon_any = false;

  // [widescreen.cull]
  std::vector<uint32_t> bias_sites;
  std::vector<uint32_t> range_sites;
  std::vector<uint32_t> a1_sites;
  std::vector<uint32_t> screen_x_sites;
  std::vector<uint32_t> slti_sites;
  std::vector<uint32_t> slti_lower_sites;
  std::vector<uint32_t> bltz_sites;
  std::vector<uint32_t> negsub_sites;
  std::vector<uint32_t> vxrange_sites;
  std::vector<uint32_t> depth_sites;
  std::vector<uint32_t> plane_nx_sites;
  std::vector<uint32_t> xclip_load_sites;
  // [widescreen.cull.semantic]
  std::vector<uint32_t> screen_bias_sites;
  std::vector<uint32_t> world_range_sites;
  std::vector<uint32_t> left_edge_sites;
  std::vector<uint32_t> masked_screen_x_sites;
  std::vector<uint32_t> frustum_plane_x_sites;
  std::vector<uint32_t> signed_screen_x_sites;
  std::vector<uint32_t> depth_bound_sites;
  std::vector<uint32_t> xclip_bound_load_sites;
  std::vector<uint32_t> nclip_keep_sites;
  std::vector<uint32_t> nclip_exact_sites;
  std::vector<uint32_t> branch_keep_sites;
  std::vector<WidescreenCullKeepSite> cull_keep_sites;
  std::vector<WidescreenAngleSite> cull_angle_sites;
  std::vector<WidescreenAspectConeSite> aspect_cone_sites;
  uint32_t aspect_cone_forward_addr = 0;
  int32_t aspect_cone_object_type_offset = 0;
  int32_t aspect_cone_object_reg = 0;
  int32_t aspect_cone_x_reg = 0;
  int32_t aspect_cone_z_reg = 0;
  int32_t aspect_cone_y_reg = 0;
  int32_t aspect_cone_hysteresis_pixels = 0;
  int32_t aspect_cone_queue_reserve = 0;
  std::array<uint32_t, 3> aspect_cone_queue_count_addrs{};
  std::array<int32_t, 3> aspect_cone_queue_capacities{};
  std::array<uint32_t, 3> aspect_cone_queue_type_masks{};
  int32_t guard_pixels = 0;
  int32_t activation_guard_pixels = 0;
  std::vector<uint32_t> screen_w_imms{0x140, 0x141};
  std::vector<uint32_t> screen_h_imms{0xE0, 0xF1};
  std::vector<uint32_t> backdrop_x_sites;
  std::vector<uint32_t> backdrop_unsquash_funcs;
  std::vector<uint32_t> dome_call_sites;
  bool auto_screen_x = false;
  bool auto_backdrop = false;
  // [widescreen]
  bool full_2d = false;
  bool gte_game_mode = false;
  bool precise_nclip = false;
  uint32_t gameplay_state_addr = 0;
  std::vector<uint32_t> gameplay_state_values;
  bool native_wide = true;
  bool nw_hud_corners = false;
  uint32_t nw_left_hud_packet_lo = 0;
  uint32_t nw_left_hud_packet_hi = 0;
  bool nw_backdrop = false;
  bool clear_reveal = false;
  bool nw_flat_backdrop = false;
  bool nw_phase_backdrop = false;
  bool nw_textured_edges = false;
  int32_t nw_textured_edge_scale = 0;  // 0, or 100..400
  bool nw_full_mirror = false;
  std::vector<WidescreenSignedBoundSite> signed_x_bound_sites;
  bool offer = true;

  bool offer_vulkan = false;  // [video] offer_vulkan, also in runtime

  bool adaptive_view = false;
  bool offer_ultrawide = false;
  // [widescreen.bg2d]
  uint32_t bg2d_count_site = 0;
  uint32_t bg2d_startcol_site = 0;
  uint32_t bg2d_startx_site = 0;
  uint32_t bg2d_stream_left_site = 0;
  uint32_t bg2d_stream_right_site = 0;
  uint32_t bg2d_bufbase_site = 0;
  uint32_t bg2d_cap_site = 0;
  uint32_t bg2d_layer_base = 0x800971F8;
  uint32_t bg2d_ring_base = 0x800A21B8;
  uint32_t bg2d_map_size_addr = 0x800CD338;
  uint32_t bg2d_layer_stride_addr = 0x8008EC10;
  uint32_t bg2d_ring_cols = 64;  // a power of two
  uint32_t bg2d_layer_count = 3;
  uint32_t bg2d_layer_struct_stride = 84;
  uint32_t bg2d_init_func = 0;
  uint32_t bg2d_packet_cap = 1000;
};

// Reads game.toml. Any failure throws a std::exception (a std::runtime_error
// with a message naming the file or the table and key, or an error of the TOML
// library) and returns nothing. Keeps no state and writes no file.
GameConfig load_game_config(const std::filesystem::path& path);

}  // namespace CorvaneV4

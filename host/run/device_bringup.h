// Device, window and renderer bring-up: the stretch of start-up between the
// boot into guest memory and the guest run. The renderer backend and the
// GPU, the other devices in their fixed order, the pads, the sound
// processor, the CD-ROM drive with the disc, the region's timing, the
// text-image guard, the memory cards; then, unless headless, SDL with its
// hints, input and audio, the window and the software presentation road.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/startup/startup_state.h"

// The HD texture runtime's hooks, right after the GPU is initialised: the
// VRAM, the native work's table, the GPU's VRAM observer (through the host's
// forwarders) and the savestate's section 20.
void host_install_hd_texture_hooks();
// Steps up to the headless split: -1 to go on, else the exit status.
int host_bring_up_devices(HostStartupState* state);
// SDL, audio, the window and the presentation road (nothing when
// headless): -1 to go on, else the exit status.
int host_bring_up_window(HostStartupState* state, const char* program_path);

// The window's size for aspect a:b: with usable bounds w x h (both
// positive) the setting (or the full width when the setting is not
// positive), at least 640 and at most the bounds' width, the height from the
// aspect, and the width cut back when the height would not fit; without
// bounds the setting (at least 640) or 1280.
void host_window_size(int32_t setting, int32_t bounds_w, int32_t bounds_h, int32_t a, int32_t b,
                      int32_t* width, int32_t* height);

// The boot executable's file name on a SYSTEM.CNF text: after the first
// "cdrom:" (case ignored) and any slashes, up to a blank, ';' or line end,
// then its part after the last slash. Empty when there is none.
std::string host_system_cnf_exe_name(const char* text, size_t length);

// The region's timing: a PAL disc gets 677,376 cycles per VBlank and 20 ms
// frames, every other disc the NTSC defaults; the drive gets the region's
// licence text. Returns the region as given.
void host_apply_region_timing(const std::string& region);

// The present cadence: which swap interval the present path uses, whether
// the display driver's vsync may pace the frames, the period of the native
// presentation host, and the panel refresh that moves the wall-clock pacer
// onto the display's own period when the two lie within 2% of each other.
//
// Each decision is a function of a small record, so that every case can be
// checked without a display; the live forms gather the record from the
// settings, the pacing state and the window. Main thread only.
#pragma once

#include <stdint.h>

// Inputs of the vsync trust and swap interval decisions.
struct HostCadenceInputs {
  bool native_mode = false;        // the native presentation host presents
  bool gl_ready = false;
  bool presenter_thread = false;   // the "native-presenter" thread runs
  bool vsync_disabled = false;     // the software road turned vsync off
  bool frame_interpolation = false;
  bool netplay = false;            // lockstep armed or a session active
  int32_t vsync_pref = 1;          // 1 on, 0 off, -1 adaptive, -2 defer
  int32_t native_rate = 60;        // presents a second of the native view
  int32_t wsl = 0;                 // 1 on a Windows-hosted Linux
  double panel_hz = 0;             // 0 unknown
  double pacer_period_ms = 0;
  double guest_cadence_ms = 0;
};

bool host_driver_vsync_trusted(const HostCadenceInputs& in);
int host_choose_swap_interval(const HostCadenceInputs& in);

// The native presentation host's period for a rate, in ns, and the display
// period it locks to (0 none): a fast panel matching a rate above 60 gets a
// period shortened by 1/32 so the host never misses a refresh.
struct HostNativePeriod {
  uint64_t period_ns, display_locked_ns;
};
HostNativePeriod host_native_present_period(int32_t rate, bool presenter_thread, int32_t vsync_pref,
                                            double panel_hz);

// 1 when /proc/version's text names a Windows-hosted Linux.
int host_wsl_text(const char* text);
// Reads /proc/version (through the reader set below) and stores the result:
// 1 Windows-hosted, 0 otherwise or when it cannot be read.
int wsl_host_detect();
// A reader in place of /proc/version: copies at most size - 1 bytes and a
// NUL, returns false when there is nothing to read. Null restores the file.
void host_cadence_set_version_reader(bool (*reader)(char* buffer, int size));

// The live decisions.
HostCadenceInputs host_cadence_inputs();
bool driver_vsync_trusted();
int choose_swap_interval();
// The chosen swap interval to the OpenGL renderer, the native presentation
// host, the SDL 2D renderer and the latency ring.
void apply_presenter_cadence();

// Where the panel refresh comes from: the display the window is on (negative
// without a window) and the refresh rate of a display (0 the primary one;
// 0 or less unknown), with the SDL tick clock in ms.
struct HostDisplayProbe {
  int64_t (*window_display)();
  double (*refresh_hz)(int64_t display);
  uint64_t (*ticks_ms)();
};
// Null restores SDL's.
void host_cadence_set_display_probe(const HostDisplayProbe* probe);
// Measures the panel refresh (at most once a second for an unchanged
// display unless forced) and moves the pacer period to it when it lies
// within 2% of the guest rate, with one line saying what was decided.
void track_display_refresh(bool force_report, bool force);
double host_panel_refresh_hz();
// Forgets the panel, the display and the WSL state.
void host_cadence_reset();

// The line start-up prints before the hooks (nothing in headless mode).
void host_print_cadence_report();

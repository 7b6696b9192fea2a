// The native gate of the window bring-up: native render mode needs an
// OpenGL context; the provenance of projected vertices is followed only in
// native render mode; the native render mode control starts with the
// settings' interpolation and smoothing; the native view is configured
// (on in native render mode); then, in native render mode, the
// presentation host and native work start. The first step that cannot pass
// fails closed and ends the run.
#pragma once

// -1 to go on, else the exit status (after the diagnostic on standard error).
int host_native_gate(bool gl_ready);
// Headless runs have no presenter: native render mode fails closed there.
int host_native_gate_headless();

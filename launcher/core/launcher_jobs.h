// The launcher's background jobs: one long host operation at a time
// (preparing a disc image, rebuilding the game, installing the build
// toolchain, two FMV optimisations) on a detached worker thread while the
// window stays responsive. The launcher does none of the work: each kind is
// a callback of the host record, handed paths and text buffers and the
// launcher's progress callback. The one job record is shared with the
// worker under one mutex; the front-end's poll collects a finished job once
// per frame. A host without build jobs starts none: its toolchain counts as
// ready.
#pragma once

#include "launcher/core/launcher_model.h"

enum {
  LAUNCHER_JOB_PREPARE_DISC = 0,
  LAUNCHER_JOB_REBUILD = 1,
  LAUNCHER_JOB_ENSURE_TOOLCHAIN = 2,
  LAUNCHER_JOB_PGO = 3,
  LAUNCHER_JOB_FMV_TIMING = 4,
};

// The toolchain state for the setup wizard, set at init.
PSX_API void launcher_model_init_toolchain(LauncherModel* model);
PSX_API void launcher_model_start_prepare_disc(LauncherModel* model, const char* image_path);
PSX_API void launcher_model_start_rebuild(LauncherModel* model);
PSX_API void launcher_model_request_pgo_optimize(LauncherModel* model);
PSX_API void launcher_model_pgo_confirm_cancel(LauncherModel* model);
PSX_API void launcher_model_pgo_confirm_accept(LauncherModel* model);
PSX_API void launcher_model_request_fmv_timing_optimize(LauncherModel* model);
PSX_API void launcher_model_fmv_timing_confirm_cancel(LauncherModel* model);
PSX_API void launcher_model_fmv_timing_confirm_accept(LauncherModel* model);
// Whether the setup wizard may leave its toolchain step.
PSX_API int launcher_model_can_advance_toolchain(const LauncherModel* model);
PSX_API void launcher_model_skip_toolchain_update(LauncherModel* model);
PSX_API void launcher_model_start_ensure_toolchain(LauncherModel* model);
// Once per frame: the spinner, the progress the worker reported and the
// result of a finished job of this model.
PSX_API void launcher_model_poll_prepare_disc(LauncherModel* model);
// The progress callback the host's job callbacks are given: (job, text or
// null, fraction or -1).
PSX_API void launcher_job_progress(void* job, const char* text, float fraction);

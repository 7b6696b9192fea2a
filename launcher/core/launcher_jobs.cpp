// The toolchain step of the launcher's setup (see launcher_jobs.h). Only a
// host with build jobs has a toolchain to install; for every other host the
// step counts as done.
#include "launcher/core/launcher_jobs.h"

void launcher_model_init_toolchain(LauncherModel* m) {
  if (!m) return;
  const bool step = m->setup_jobs_available && m->jobs.toolchain_step_offered;
  m->toolchain_ready = !step;
  m->toolchain_step_done = !step;
}

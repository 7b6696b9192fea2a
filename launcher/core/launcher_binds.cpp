// The bind store's paths (see launcher_binds.h): the host's two files, kept
// for the run; the binding pages read and write through them.
#include "launcher/core/launcher_binds.h"

void launcher_binds_load(LauncherModel* m, const char* binds_path, const char* binds_path2) {
  if (!m) return;
  m->binds_path = binds_path;
  m->binds_path2 = binds_path2;
}

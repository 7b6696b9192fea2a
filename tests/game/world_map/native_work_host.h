// Native work mode as native render mode runs it, for the world map's road
// tests: the presentation open and a native work host that describes every
// frame (320 x 240 at 4:3, resolution scale 2, scene generation 7), the
// repositories and commits reset around it.
#pragma once

namespace native_work_host {

// False when the presentation or the host refused to open.
bool open();
void close();

}  // namespace native_work_host

# Versions of the libraries that Debian 12 lacks, taken from Debian's own
# source packages of its newer suites. Changing a line rebuilds that library.
# Format: name suite source-package version
DEPS_SOURCES=(
  "sdl3    trixie libsdl3 3.2.10+ds-1"
  "libchdr sid    libchdr 0.3.0+dfsg-1"
  "imgui   sid    imgui   1.92.2b+ds-1"
  "toml11  sid    toml11  4.4.0-2"
)

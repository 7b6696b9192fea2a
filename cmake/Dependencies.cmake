# Finds the libraries the program and its tests use. Those Debian 12 lacks come
# from the prefix that scripts/setup-deps builds; CORVANE_DEPS_PREFIX names it.
if(DEFINED ENV{CORVANE_DEPS_PREFIX} AND NOT CORVANE_DEPS_PREFIX)
  set(CORVANE_DEPS_PREFIX $ENV{CORVANE_DEPS_PREFIX})
endif()
set(CORVANE_DEPS_PREFIX "${CORVANE_DEPS_PREFIX}" CACHE PATH "Prefix of the libraries built by scripts/setup-deps")
# A new prefix (new versions or recipes) is searched afresh: drop what an
# earlier configure found in the old one.
if(DEFINED CORVANE_DEPS_PREFIX_FOUND AND NOT CORVANE_DEPS_PREFIX_FOUND STREQUAL CORVANE_DEPS_PREFIX)
  foreach(v SDL3_DIR toml11_DIR CHDR_INCLUDE_DIR CHDR_LIBRARY IMGUI_INCLUDE_DIR IMGUI_LIBRARY)
    unset(${v} CACHE)
  endforeach()
endif()
set(CORVANE_DEPS_PREFIX_FOUND "${CORVANE_DEPS_PREFIX}" CACHE INTERNAL "Prefix the cached library paths come from")
if(CORVANE_DEPS_PREFIX)
  list(PREPEND CMAKE_PREFIX_PATH ${CORVANE_DEPS_PREFIX})
  # The program finds SDL3 and libchdr in the prefix at run time.
  set(CMAKE_BUILD_RPATH ${CORVANE_DEPS_PREFIX}/lib)
  set(CMAKE_INSTALL_RPATH ${CORVANE_DEPS_PREFIX}/lib)
endif()

find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(fmt 9 REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark QUIET)
find_package(SDL3 CONFIG QUIET)
find_package(toml11 4 CONFIG QUIET)
# The trusted VCDIFF decoder of derived discs: linked beside the program and
# named to the tests.
find_program(XDELTA3_PROGRAM xdelta3)

find_path(STB_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb)
if(STB_INCLUDE_DIR)
  add_library(corvane_stb INTERFACE)
  target_include_directories(corvane_stb SYSTEM INTERFACE ${STB_INCLUDE_DIR})
endif()

find_path(CHDR_INCLUDE_DIR libchdr/chd.h)
find_library(CHDR_LIBRARY chdr)
if(CHDR_INCLUDE_DIR AND CHDR_LIBRARY)
  add_library(corvane_chdr INTERFACE)
  target_include_directories(corvane_chdr SYSTEM INTERFACE ${CHDR_INCLUDE_DIR} ${CHDR_INCLUDE_DIR}/libchdr)
  target_link_libraries(corvane_chdr INTERFACE ${CHDR_LIBRARY})
endif()

find_path(IMGUI_INCLUDE_DIR imgui/imgui.h)
find_library(IMGUI_LIBRARY imgui)
if(IMGUI_INCLUDE_DIR AND IMGUI_LIBRARY AND TARGET SDL3::SDL3)
  add_library(corvane_imgui INTERFACE)
  target_include_directories(corvane_imgui SYSTEM INTERFACE ${IMGUI_INCLUDE_DIR}/imgui)
  target_link_libraries(corvane_imgui INTERFACE ${IMGUI_LIBRARY} SDL3::SDL3 ${CMAKE_DL_LIBS})
  # As the library was built (scripts/deps/imgui): 32-bit ImWchar and the
  # test-engine item hooks.
  target_compile_definitions(corvane_imgui INTERFACE IMGUI_USE_WCHAR32 IMGUI_ENABLE_TEST_ENGINE)
endif()

# The 8 x 8 console font (Debian's console-data) whose glyphs the on-screen
# display and the demo draw.
set(CORVANE_OSD_FONT /usr/share/consolefonts/lat1-08.psf.gz
    CACHE FILEPATH "8x8 PSF console font of the on-screen display")
if(NOT EXISTS ${CORVANE_OSD_FONT})
  message(FATAL_ERROR "Console font ${CORVANE_OSD_FONT} not found: install console-data (scripts/setup-deps)")
endif()

# The launcher's main and symbol fonts (Debian's fonts-dotgothic16 and
# fonts-noto-core), copied into assets/fonts/ beside the programs that open
# the launcher.
set(CORVANE_LAUNCHER_FONTS
    /usr/share/fonts/truetype/dotgothic16/DotGothic16-Regular.ttf
    /usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf
    CACHE STRING "Font files copied beside the launcher")
foreach(font IN LISTS CORVANE_LAUNCHER_FONTS)
  if(NOT EXISTS ${font})
    message(FATAL_ERROR "Launcher font ${font} not found: install fonts-dotgothic16 and fonts-noto-core (scripts/setup-deps)")
  endif()
endforeach()
function(corvane_launcher_fonts target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:${target}>/assets/fonts
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CORVANE_LAUNCHER_FONTS} $<TARGET_FILE_DIR:${target}>/assets/fonts/
    VERBATIM)
endfunction()

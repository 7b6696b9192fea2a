# Guest programs for the console's R3000, built with Debian's mipsel cross
# toolchain as freestanding little-endian MIPS I code, and the disc images that
# carry them. Every image is rebuilt from the sources in the repository.
#
# add_guest_program(<name> SOURCES ... [ROM | OVERLAY <address>]
#                   [LINKER_SCRIPT <file>] [INCLUDES ...] [DEFINES ...]
#                   [CFLAGS ...] [DEPENDS ...])
#   Builds <name>.elf, checks that its code holds only R3000 instructions, and
#   makes <name>.exe (a PS-X EXE loaded at 0x80010000), with ROM <name>.rom
#   (512 KiB at 0xBFC00000), or with OVERLAY <name>.bin alone (a code overlay
#   linked to run at <address>, its header section .overlay.header first).
#   DEPENDS names files the sources include (binaries for .incbin). Creates
#   the target guest_<name> with the properties GUEST_ELF, GUEST_BIN and
#   GUEST_IMAGE (the .bin for an overlay).
#
# add_guest_game_toml(<target> TEMPLATE <file> OUT <game.toml>)
#   Writes <game.toml> from the template with the guest program's symbols
#   filled in (psx_image fill: @sym:NAME@ and @word:NAME@), so that the file
#   names the program's code sites by symbol. Creates the target
#   <target>_game_toml.
#
# add_widescreen_site_list(<game.toml> TARGET <target> OUT <list>)
#   Writes the widescreen sites of <game.toml>, which <target> makes, as a
#   translator site list (tools/widescreen_sites), for WS_SITES below.
#
# add_guest_symbols(<target> PREFIX <prefix> OUT <header>)
#   Writes <header> (in the build tree) with the address of every symbol of
#   the guest program's ELF whose name starts with <prefix>, and for symbols
#   in code the instruction word there (psx_image symbols).
#
# add_translated_bios(<name> GUEST <target> ID <image id> [BUNDLED]
#                     [EVENT_RETURN <symbol>] [PARTS <n>] OUT_VAR <var>)
#   Translates the guest ROM of <target> into generated C++ in the build tree
#   (<n> files of function bodies and the dispatch glue of BIOS image <name>);
#   <var> receives the list of generated sources.
#
# add_translated_game(<name> [GUEST <target>] [OVERLAYS <name>=<target> ...]
#                     [MOD_ENTRIES <address> ...] [HOOK_SITES <list file>]
#                     [WS_SITES <list file>] [PARTS <n>] [NONE] OUT_VAR <var>)
#   Translates the guest program of <target> as the main executable, with the
#   given overlay images, or with NONE the glue of a build without a game;
#   the functions at MOD_ENTRIES (hexadecimal) ask the mods at their entries,
#   HOOK_SITES and WS_SITES name the route sites and the widescreen sites to
#   compile in. <var> receives the list of generated sources.
#
# add_disc_iso(<name> FILES <iso-path>=<file> ... [VOLUME <id>] [DEPENDS ...])
#   Builds <name>.iso, an ISO9660 image of the given files, with xorriso.
#   Creates the target disc_<name> with the property DISC_ISO.
#
# add_disc_image(<name> [BOOT <iso-name>=<exe>] [FILES <iso-path>=<file> ...]
#                [XA <iso-path>=<wav> ...] [VOLUME <id>] [DEPENDS ...])
#   Builds <name>.cue and <name>.bin, a one-track Mode 2 disc image (Form 1
#   data sectors) of the given files. BOOT puts the PS-X EXE on the disc under
#   that name with a SYSTEM.CNF that boots it. Each XA file becomes
#   interleaved Mode 2 Form 2 XA-ADPCM audio of the WAV (16-bit PCM, mono or
#   stereo, 37800 or 18900 Hz; tools/disc/xa_file.h tells the layout). Creates
#   the target disc_image_<name> with the properties DISC_CUE and DISC_BIN
#   (and disc_<name> for its ISO).
#
# add_indexed_disc_image(<name> [OPTIONS <disc_fixture indexed option> ...])
#   Builds <name>.cue and <name>.bin, a one-track Mode 2 image laid out like
#   the game's indexed disc (tools/disc/indexed_image.h). Creates the target
#   disc_image_<name> with the properties DISC_CUE and DISC_BIN.

find_program(GUEST_CC mipsel-linux-gnu-gcc)
find_program(GUEST_OBJCOPY mipsel-linux-gnu-objcopy)
find_program(XORRISO xorriso)
if(NOT GUEST_CC OR NOT GUEST_OBJCOPY)
  message(FATAL_ERROR "the mipsel cross toolchain is missing: run scripts/setup-deps")
endif()

set(GUEST_LINKER_DIR ${CMAKE_CURRENT_LIST_DIR}/guest)
# Debian's libgcc for this target is MIPS32r2 code, so nothing is linked but
# the program's own objects; -mno-check-zero-division leaves division checks
# to the program, since the trap instruction gcc would use is MIPS II.
set(GUEST_CFLAGS
  -march=r3000 -mfp32 -msoft-float -mno-abicalls -fno-pic -fno-pie -no-pie -static -G0
  -nostdlib -ffreestanding -fno-builtin -mno-check-zero-division -O2 -Wall -Wextra
  -Wl,--build-id=none -Wl,-z,norelro)

function(add_guest_program name)
  cmake_parse_arguments(A "ROM" "LINKER_SCRIPT;OVERLAY" "SOURCES;INCLUDES;DEFINES;CFLAGS;DEPENDS" ${ARGN})
  if(NOT A_LINKER_SCRIPT)
    if(A_ROM)
      set(A_LINKER_SCRIPT ${GUEST_LINKER_DIR}/rom.ld)
    elseif(A_OVERLAY)
      set(A_LINKER_SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/${name}.ld)
      file(READ ${GUEST_LINKER_DIR}/overlay.ld.in script)
      string(REPLACE "@ADDRESS@" "${A_OVERLAY}" script "${script}")
      file(WRITE ${A_LINKER_SCRIPT} "${script}")
    else()
      set(A_LINKER_SCRIPT ${GUEST_LINKER_DIR}/program.ld)
    endif()
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name})
  set(srcs)
  foreach(s IN LISTS A_SOURCES)
    get_filename_component(abs ${s} ABSOLUTE)
    list(APPEND srcs ${abs})
  endforeach()
  set(incs)
  foreach(i IN LISTS A_INCLUDES)
    get_filename_component(abs ${i} ABSOLUTE)
    list(APPEND incs -I${abs})
    file(GLOB_RECURSE hdrs CONFIGURE_DEPENDS ${abs}/*.h ${abs}/*.inc)
    list(APPEND srcs_deps ${hdrs})
  endforeach()
  set(defs)
  foreach(d IN LISTS A_DEFINES)
    list(APPEND defs -D${d})
  endforeach()

  if(A_ROM)
    set(image ${out}.rom)
    set(make_image $<TARGET_FILE:psx_image> rom ${out}.bin ${image})
  elseif(A_OVERLAY)
    set(image ${out}.bin)
    set(make_image ${CMAKE_COMMAND} -E true)
  else()
    set(image ${out}.exe)
    set(make_image $<TARGET_FILE:psx_image> exe ${out}.elf ${out}.bin ${image})
  endif()

  set(outputs ${out}.elf ${out}.bin ${image})
  list(REMOVE_DUPLICATES outputs)
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${GUEST_CC} ${GUEST_CFLAGS} ${A_CFLAGS} ${incs} ${defs} -T ${A_LINKER_SCRIPT}
            -o ${out}.elf ${srcs}
    COMMAND $<TARGET_FILE:mips1_check> ${out}.elf
    COMMAND ${GUEST_OBJCOPY} -O binary ${out}.elf ${out}.bin
    COMMAND ${make_image}
    DEPENDS ${srcs} ${srcs_deps} ${A_LINKER_SCRIPT} ${A_DEPENDS} psx_image mips1_check
    COMMENT "Building guest ${name}"
    VERBATIM)
  add_custom_target(guest_${name} ALL DEPENDS ${image})
  set_target_properties(guest_${name} PROPERTIES
    GUEST_ELF ${out}.elf GUEST_BIN ${out}.bin GUEST_IMAGE ${image})
endfunction()

function(add_guest_symbols target)
  cmake_parse_arguments(A "" "PREFIX;OUT" "" ${ARGN})
  get_target_property(elf ${target} GUEST_ELF)
  add_custom_command(
    OUTPUT ${A_OUT}
    COMMAND $<TARGET_FILE:psx_image> symbols ${elf} ${A_PREFIX} ${A_OUT}
    DEPENDS psx_image ${target} ${elf}
    COMMENT "Taking the ${A_PREFIX} symbols of ${target}"
    VERBATIM)
  add_custom_target(${target}_symbols DEPENDS ${A_OUT})
endfunction()

function(add_guest_game_toml target)
  cmake_parse_arguments(A "" "TEMPLATE;OUT" "" ${ARGN})
  get_target_property(elf ${target} GUEST_ELF)
  add_custom_command(
    OUTPUT ${A_OUT}
    COMMAND $<TARGET_FILE:psx_image> fill ${elf} ${A_TEMPLATE} ${A_OUT}
    DEPENDS psx_image ${target} ${elf} ${A_TEMPLATE}
    COMMENT "Writing the game.toml of ${target}"
    VERBATIM)
  add_custom_target(${target}_game_toml ALL DEPENDS ${A_OUT})
endfunction()

function(add_widescreen_site_list toml)
  cmake_parse_arguments(A "" "TARGET;OUT" "" ${ARGN})
  add_custom_command(
    OUTPUT ${A_OUT}
    COMMAND $<TARGET_FILE:widescreen_sites> ${toml} ${A_OUT}
    DEPENDS widescreen_sites ${A_TARGET} ${toml}
    COMMENT "Writing the widescreen sites of ${toml}"
    VERBATIM)
endfunction()

function(add_disc_iso name)
  cmake_parse_arguments(A "" "VOLUME" "FILES;DEPENDS" ${ARGN})
  if(NOT XORRISO)
    message(FATAL_ERROR "xorriso is missing: run scripts/setup-deps")
  endif()
  if(NOT A_VOLUME)
    string(TOUPPER ${name} A_VOLUME)
  endif()
  set(iso ${CMAKE_CURRENT_BINARY_DIR}/${name}.iso)
  set(files)
  foreach(f IN LISTS A_FILES)
    string(REGEX REPLACE "^[^=]*=" "" src ${f})
    list(APPEND files ${src})
  endforeach()
  # Fixed dates keep the image the same from build to build.
  add_custom_command(
    OUTPUT ${iso}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${iso}
    COMMAND ${XORRISO} -no_rc -report_about SORRY -as mkisofs -quiet -V ${A_VOLUME} -sysid PS1
            --modification-date=2000010100000000 --set_all_file_dates 2000010100000000
            -o ${iso} -graft-points ${A_FILES}
    DEPENDS ${files} ${A_DEPENDS}
    COMMENT "Building disc image ${name}.iso"
    VERBATIM)
  add_custom_target(disc_${name} ALL DEPENDS ${iso})
  set_target_properties(disc_${name} PROPERTIES DISC_ISO ${iso})
endfunction()

function(add_disc_image name)
  cmake_parse_arguments(A "" "VOLUME;BOOT" "FILES;XA;DEPENDS" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name}_files)
  file(MAKE_DIRECTORY ${dir})
  set(files ${A_FILES})
  set(deps ${A_DEPENDS})
  if(A_BOOT)
    string(REGEX REPLACE "=.*$" "" boot_name ${A_BOOT})
    set(cnf ${dir}/SYSTEM.CNF)
    file(WRITE ${cnf}.in "BOOT = cdrom:\\${boot_name};1\r\nTCB = 4\r\nEVENT = 16\r\nSTACK = 801FFF00\r\n")
    configure_file(${cnf}.in ${cnf} COPYONLY)
    list(APPEND files SYSTEM.CNF=${cnf} ${A_BOOT})
  endif()
  set(xa_args)
  foreach(x IN LISTS A_XA)
    string(REGEX REPLACE "=.*$" "" iso_path ${x})
    string(REGEX REPLACE "^[^=]*=" "" wav ${x})
    string(MAKE_C_IDENTIFIER ${iso_path} stem)
    set(holder ${dir}/${stem}.xa)
    add_custom_command(
      OUTPUT ${holder}
      COMMAND $<TARGET_FILE:disc_fixture> xa-placeholder ${wav} ${holder}
      DEPENDS disc_fixture ${wav}
      COMMENT "Sizing XA file ${iso_path}"
      VERBATIM)
    list(APPEND files ${iso_path}=${holder})
    list(APPEND deps ${holder})
    list(APPEND xa_args --xa ${iso_path}=${wav})
    list(APPEND deps ${wav})
  endforeach()
  set(volume)
  if(A_VOLUME)
    set(volume VOLUME ${A_VOLUME})
  endif()
  add_disc_iso(${name} FILES ${files} ${volume} DEPENDS ${deps})
  get_target_property(iso disc_${name} DISC_ISO)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name})
  add_custom_command(
    OUTPUT ${out}.bin ${out}.cue
    COMMAND $<TARGET_FILE:disc_fixture> image ${iso} ${out}.bin ${out}.cue ${xa_args}
    DEPENDS disc_fixture disc_${name} ${iso} ${deps}
    COMMENT "Building disc image ${name}.cue"
    VERBATIM)
  add_custom_target(disc_image_${name} ALL DEPENDS ${out}.bin ${out}.cue)
  set_target_properties(disc_image_${name} PROPERTIES DISC_CUE ${out}.cue DISC_BIN ${out}.bin)
endfunction()

function(add_indexed_disc_image name)
  cmake_parse_arguments(A "" "" "OPTIONS" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name})
  add_custom_command(
    OUTPUT ${out}.bin ${out}.cue
    COMMAND $<TARGET_FILE:disc_fixture> indexed ${out}.bin ${out}.cue ${A_OPTIONS}
    DEPENDS disc_fixture
    COMMENT "Building indexed disc image ${name}.cue"
    VERBATIM)
  add_custom_target(disc_image_${name} ALL DEPENDS ${out}.bin ${out}.cue)
  set_target_properties(disc_image_${name} PROPERTIES DISC_CUE ${out}.cue DISC_BIN ${out}.bin)
endfunction()

# Generated sources are built with warnings as errors: the translator's output
# must compile cleanly.
#
# Under the sanitizers, translated code leaves out the undefined-behaviour
# checks of pointers (null, alignment, pointer overflow, object size): it
# reaches guest memory only through the runtime's RAM pointer at masked
# offsets, with memcpy for words, so those checks test nothing it can get
# wrong, and on its largest functions (thousands of lines of labels) they made
# one file take minutes to compile. AddressSanitizer still checks every access
# and the remaining checks (shifts, overflow, bounds, unreachable) still run.
function(_guest_generated_sources out_var)
  set(options -Werror)
  if(CORVANE_SANITIZE)
    list(APPEND options -fno-sanitize=pointer-overflow,object-size,alignment,null)
  endif()
  set_source_files_properties(${ARGN} PROPERTIES GENERATED TRUE COMPILE_OPTIONS "${options}")
  set(${out_var} ${ARGN} PARENT_SCOPE)
endfunction()

function(add_translated_bios name)
  cmake_parse_arguments(A "BUNDLED" "GUEST;ID;EVENT_RETURN;PARTS;OUT_VAR" "" ${ARGN})
  if(NOT A_PARTS)
    set(A_PARTS 1)
  endif()
  set(dir ${CMAKE_BINARY_DIR}/generated/${name})
  file(MAKE_DIRECTORY ${dir})
  get_target_property(elf ${A_GUEST} GUEST_ELF)
  get_target_property(rom ${A_GUEST} GUEST_IMAGE)
  set(outputs ${dir}/${name}_glue.cpp)
  math(EXPR last "${A_PARTS} - 1")
  foreach(i RANGE ${last})
    list(APPEND outputs ${dir}/${name}_part${i}.cpp)
  endforeach()
  set(options)
  if(A_BUNDLED)
    list(APPEND options --bundled)
  endif()
  if(A_EVENT_RETURN)
    list(APPEND options --event-return ${A_EVENT_RETURN})
  endif()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND $<TARGET_FILE:psx_translate> bios --name ${name} --id ${A_ID} ${options}
            --elf ${elf} --rom ${rom} --parts ${A_PARTS} --out ${dir}
    DEPENDS psx_translate ${A_GUEST} ${elf} ${rom}
    COMMENT "Translating BIOS image ${name}"
    VERBATIM)
  _guest_generated_sources(srcs ${outputs})
  set(${A_OUT_VAR} ${srcs} PARENT_SCOPE)
endfunction()

# add_translated_game: see the top of this file.
function(add_translated_game name)
  cmake_parse_arguments(A "NONE" "GUEST;PARTS;OUT_VAR;HOOK_SITES;WS_SITES" "OVERLAYS;MOD_ENTRIES" ${ARGN})
  if(NOT A_PARTS)
    set(A_PARTS 1)
  endif()
  set(dir ${CMAKE_BINARY_DIR}/generated/game_${name})
  file(MAKE_DIRECTORY ${dir})
  set(outputs ${dir}/game_glue.cpp ${dir}/overlay_glue.cpp ${dir}/authority_glue.cpp)
  if(A_NONE)
    add_custom_command(
      OUTPUT ${outputs}
      COMMAND $<TARGET_FILE:psx_translate> game --none --out ${dir}
      DEPENDS psx_translate
      COMMENT "Generating the glue of a build without game code"
      VERBATIM)
  else()
    get_target_property(elf ${A_GUEST} GUEST_ELF)
    get_target_property(exe ${A_GUEST} GUEST_IMAGE)
    set(overlay_args)
    set(deps ${A_GUEST} ${elf} ${exe})
    foreach(spec IN LISTS A_OVERLAYS)
      string(REGEX REPLACE "=.*$" "" ov_name ${spec})
      string(REGEX REPLACE "^[^=]*=" "" ov_target ${spec})
      get_target_property(ov_elf ${ov_target} GUEST_ELF)
      get_target_property(ov_bin ${ov_target} GUEST_BIN)
      list(APPEND overlay_args --overlay "${ov_name}=${ov_elf},${ov_bin}")
      list(APPEND deps ${ov_target} ${ov_elf} ${ov_bin})
    endforeach()
    set(mod_args)
    foreach(entry IN LISTS A_MOD_ENTRIES)
      list(APPEND mod_args --mod-entry ${entry})
    endforeach()
    if(A_HOOK_SITES)
      list(APPEND mod_args --hook-sites ${A_HOOK_SITES})
      list(APPEND deps ${A_HOOK_SITES})
    endif()
    if(A_WS_SITES)
      list(APPEND mod_args --ws-sites ${A_WS_SITES})
      list(APPEND deps ${A_WS_SITES})
    endif()
    math(EXPR last "${A_PARTS} - 1")
    foreach(i RANGE ${last})
      list(APPEND outputs ${dir}/game_part${i}.cpp)
    endforeach()
    add_custom_command(
      OUTPUT ${outputs} ${dir}/manifest.txt
      COMMAND $<TARGET_FILE:psx_translate> game --elf ${elf} --exe ${exe} ${overlay_args} ${mod_args}
              --parts ${A_PARTS} --out ${dir}
      DEPENDS psx_translate ${deps}
      COMMENT "Translating guest program ${name}"
      VERBATIM)
  endif()
  _guest_generated_sources(srcs ${outputs})
  set(${A_OUT_VAR} ${srcs} PARENT_SCOPE)
endfunction()

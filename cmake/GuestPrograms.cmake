# Guest programs for the console's R3000, built with Debian's mipsel cross
# toolchain as freestanding little-endian MIPS I code, and the disc images that
# carry them. Every image is rebuilt from the sources in the repository.
#
# add_guest_program(<name> SOURCES ... [ROM] [LINKER_SCRIPT <file>]
#                   [INCLUDES ...] [DEFINES ...] [CFLAGS ...])
#   Builds <name>.elf, checks that its code holds only R3000 instructions, and
#   makes <name>.exe (a PS-X EXE loaded at 0x80010000) or, with ROM, <name>.rom
#   (512 KiB at 0xBFC00000). Creates the target guest_<name> with the
#   properties GUEST_ELF, GUEST_BIN and GUEST_IMAGE.
#
# add_disc_iso(<name> FILES <iso-path>=<file> ... [VOLUME <id>] [DEPENDS ...])
#   Builds <name>.iso, an ISO9660 image of the given files, with xorriso.
#   Creates the target disc_<name> with the property DISC_ISO.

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
  cmake_parse_arguments(A "ROM" "LINKER_SCRIPT" "SOURCES;INCLUDES;DEFINES;CFLAGS" ${ARGN})
  if(NOT A_LINKER_SCRIPT)
    if(A_ROM)
      set(A_LINKER_SCRIPT ${GUEST_LINKER_DIR}/rom.ld)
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
  else()
    set(image ${out}.exe)
    set(make_image $<TARGET_FILE:psx_image> exe ${out}.elf ${out}.bin ${image})
  endif()

  add_custom_command(
    OUTPUT ${out}.elf ${out}.bin ${image}
    COMMAND ${GUEST_CC} ${GUEST_CFLAGS} ${A_CFLAGS} ${incs} ${defs} -T ${A_LINKER_SCRIPT}
            -o ${out}.elf ${srcs}
    COMMAND $<TARGET_FILE:mips1_check> ${out}.elf
    COMMAND ${GUEST_OBJCOPY} -O binary ${out}.elf ${out}.bin
    COMMAND ${make_image}
    DEPENDS ${srcs} ${srcs_deps} ${A_LINKER_SCRIPT} psx_image mips1_check
    COMMENT "Building guest ${name}"
    VERBATIM)
  add_custom_target(guest_${name} ALL DEPENDS ${image})
  set_target_properties(guest_${name} PROPERTIES
    GUEST_ELF ${out}.elf GUEST_BIN ${out}.bin GUEST_IMAGE ${image})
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
    COMMAND ${XORRISO} -no_rc -report_about SORRY -as mkisofs -quiet -V ${A_VOLUME} -sysid PLAYSTATION
            --modification-date=2000010100000000 --set_all_file_dates 2000010100000000
            -o ${iso} -graft-points ${A_FILES}
    DEPENDS ${files} ${A_DEPENDS}
    COMMENT "Building disc image ${name}.iso"
    VERBATIM)
  add_custom_target(disc_${name} ALL DEPENDS ${iso})
  set_target_properties(disc_${name} PROPERTIES DISC_ISO ${iso})
endfunction()

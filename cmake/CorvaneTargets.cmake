# Helpers for the project's own targets: subsystem libraries, test programs
# and benchmarks.
include(GoogleTest)

# Subsystem libraries reach each other both ways (the bus reaches the
# devices, the devices the clock; the runtime's dispatch reaches the
# generated glue, the glue the runtime), so executables link their archives
# as one group that the linker searches until nothing more resolves.
set(CMAKE_CXX_LINK_EXECUTABLE
  "<CMAKE_CXX_COMPILER> <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> -Wl,--start-group <LINK_LIBRARIES> -Wl,--end-group")

# corvane_library(<target> SOURCES ... [LIBS ...])
# A subsystem's static library. The program links every such library whole,
# because compiled code loaded at run time resolves runtime functions by name,
# including ones nothing in the program itself calls. The libraries only ever
# go into executables, so they are built as the executable's own code (the
# compiler's default position-independent executable form): their globals
# are reached directly, not through the global offset table.
function(corvane_library target)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${target} STATIC ${A_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  if(A_LIBS)
    target_link_libraries(${target} PUBLIC ${A_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY CORVANE_LIBRARIES ${target})
endfunction()

# corvane_link_whole(<executable>): links every subsystem library whole and
# exports the runtime's symbols from the executable. The archives go to the
# linker once, inside one whole-archive group; the libraries are then linked
# plainly as well, for their usage requirements and their own dependencies.
# Libraries may link each other: by the time the linker reaches the plain
# copies every symbol is defined, so nothing is taken from them twice.
function(corvane_link_whole exe)
  get_property(libs GLOBAL PROPERTY CORVANE_LIBRARIES)
  set(archives)
  foreach(lib IN LISTS libs)
    list(APPEND archives "$<TARGET_FILE:${lib}>")
  endforeach()
  target_link_libraries(${exe} PRIVATE -Wl,--whole-archive ${archives} -Wl,--no-whole-archive ${libs})
  set_target_properties(${exe} PROPERTIES ENABLE_EXPORTS ON)
endfunction()

# corvane_test(<name> SOURCES ... [LIBS ...] LABELS ... [DEPENDS ...] [RESOURCE_LOCK <name>])
# A GoogleTest program whose cases CTest lists one by one, labelled by subsystem.
# Cases of programs that name one resource lock never run side by side (e.g.
# programs that bind the same fixed loopback ports).
# Programs labelled "threads" also belong to the target threads_tests, which
# the ThreadSanitizer build makes.
function(corvane_test name)
  cmake_parse_arguments(A "" "TIMEOUT;RESOURCE_LOCK" "SOURCES;LIBS;LABELS;DEPENDS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  # The helpers every test may use (tests/support).
  if(TARGET test_support)
    target_link_libraries(${name} PRIVATE test_support)
  endif()
  target_compile_definitions(${name} PRIVATE
    CORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}" CORVANE_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(A_DEPENDS)
    add_dependencies(${name} ${A_DEPENDS})
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  if("threads" IN_LIST A_LABELS)
    if(NOT TARGET threads_tests)
      add_custom_target(threads_tests)
    endif()
    add_dependencies(threads_tests ${name})
  endif()
  set(lock)
  if(A_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${A_RESOURCE_LOCK})
  endif()
  # Each case runs in a scratch folder of its own (tests/support/in_scratch.sh):
  # its working folder and TMPDIR, removed when it ends.
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${CORVANE_IN_SCRATCH}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${A_LABELS}" TIMEOUT ${A_TIMEOUT} ${lock})
endfunction()

# The prefix that runs a test command in a scratch folder of its own.
set(CORVANE_IN_SCRATCH sh ${PROJECT_SOURCE_DIR}/tests/support/in_scratch.sh)

# corvane_bench(<name> SOURCES ... [LIBS ...]): a benchmark program (not a test).
function(corvane_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT TARGET benchmark::benchmark)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark)
  set_property(GLOBAL APPEND PROPERTY CORVANE_BENCHES ${name})
endfunction()

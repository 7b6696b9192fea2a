# The field sprite, polyline and F4 source families' benches (included by
# CMakeLists.txt).

# The field sprite producer: a set of 64 sprites checked and staged, the
# native capture and commit, a cached resolve.
corvane_bench(bench_field_sprite
  SOURCES
    field_sprite_bench.cpp
    ../../tests/game/native_render/submission_fixture.cpp
    ../../tests/game/native_render/geometry_fixture.cpp
  LIBS game_producers producers_guest_image game_native_render authority_fixture_build runtime_gpu runtime_devices
    runtime_core GTest::gtest)
target_include_directories(bench_field_sprite PRIVATE ${PROJECT_SOURCE_DIR}/tests/game/producers
  ${PROJECT_SOURCE_DIR}/tests/game/native_render ${PROJECT_SOURCE_DIR}/tests)

# The field menu families: a 60-line menu framed and staged, a cached F4
# resolve.
corvane_bench(bench_field_ui
  SOURCES field_ui_bench.cpp
  LIBS game_producers producers_fixture game_native_render runtime_gpu runtime_devices runtime_core GTest::gtest)
target_include_directories(bench_field_ui PRIVATE ${PROJECT_SOURCE_DIR}/tests/game/producers ${PROJECT_SOURCE_DIR}/tests)
target_link_options(bench_field_ui PRIVATE LINKER:--wrap=gl_backend_get)

# The overlay FT4 producer: an add-primitive cutover with 1,024 entries
# held, the battle ripple's capture of 560 triangles.
corvane_bench(bench_overlay_ft4
  SOURCES overlay_ft4_bench.cpp
  LIBS game_producers producers_guest_image game_native_render authority_fixture_build runtime_gpu runtime_devices
    runtime_core GTest::gtest)
target_include_directories(bench_overlay_ft4 PRIVATE ${PROJECT_SOURCE_DIR}/tests/game/producers ${PROJECT_SOURCE_DIR}/tests)

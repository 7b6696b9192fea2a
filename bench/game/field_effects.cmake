# The field effects' cutovers (included by CMakeLists.txt): the backdrop,
# the zoom, a particle and the compass on the tests' fixtures.
corvane_bench(bench_field_effects
  SOURCES field_effects_bench.cpp
  LIBS game_producers producers_fixture authority_fixture_build game_authority game_native_render runtime_gpu
    runtime_devices runtime_core GTest::gtest)
target_include_directories(bench_field_effects PRIVATE ${PROJECT_SOURCE_DIR}/tests/game/producers
  ${PROJECT_SOURCE_DIR}/tests)
target_link_options(bench_field_effects PRIVATE LINKER:--wrap=gl_backend_get
  LINKER:--wrap=od_render_submission_publish_temporal_coverage)

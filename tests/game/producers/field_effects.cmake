# The field effects families' tests (included by CMakeLists.txt).

# The panoramic backdrop on the guest image with recording services; the
# coverage publication is recorded through a wrap.
corvane_test(test_game_field_effects
  SOURCES field_projected_test.cpp
  LIBS game_producers producers_fixture game_native_render runtime_gpu runtime_devices runtime_core
  LABELS game)
target_link_options(test_game_field_effects PRIVATE LINKER:--wrap=gl_backend_get
  LINKER:--wrap=od_render_submission_publish_temporal_coverage)

# The full-screen zoom on the fixture variant image, its initializer driven
# through the composition's local producer authentication.
corvane_test(test_game_field_zoom
  SOURCES field_zoom_test.cpp
  LIBS game_producers producers_fixture authority_fixture_build game_authority game_native_render runtime_gpu
    runtime_devices runtime_core
  LABELS game)
target_link_options(test_game_field_zoom PRIVATE LINKER:--wrap=gl_backend_get)

# The screen-facing particles on the guest image, against the runtime's GTE.
corvane_test(test_game_field_particles
  SOURCES field_particles_test.cpp
  LIBS game_producers producers_fixture game_native_render runtime_gpu runtime_devices runtime_core
  LABELS game)
target_link_options(test_game_field_particles PRIVATE LINKER:--wrap=gl_backend_get)

# The compass on the guest image, against the runtime's GTE.
corvane_test(test_game_field_compass
  SOURCES field_compass_test.cpp
  LIBS game_producers producers_fixture game_native_render runtime_gpu runtime_devices runtime_core
  LABELS game)
target_link_options(test_game_field_compass PRIVATE LINKER:--wrap=gl_backend_get)

# Through the GPU: the four field effects' staged draws against the decode
# and the DMA walk of their packets, the golden pictures at scale 4, and the
# compass's FT4 source resolved by the model repository.
corvane_test(test_game_field_effects_pictures
  SOURCES field_effects_picture_test.cpp
  LIBS game_producers producers_golden producers_fixture authority_fixture_build game_authority game_native_render
    runtime_gpu runtime_devices runtime_core
  LABELS game)
target_include_directories(test_game_field_effects_pictures PRIVATE ${PROJECT_SOURCE_DIR}/tests/game/native_render)
target_link_options(test_game_field_effects_pictures PRIVATE LINKER:--wrap=gl_backend_get
  LINKER:--wrap=od_render_submission_publish_temporal_coverage)

# The compass's FT4 source in the model repository, resolved on the GPU's
# native road (recording backend) when DMA walks the table it linked.
corvane_test(test_game_field_compass_road
  SOURCES field_compass_road_test.cpp
  LIBS game_producers producers_fixture game_native_render runtime_gpu runtime_devices runtime_core state test_support
  LABELS game)
target_link_options(test_game_field_compass_road PRIVATE LINKER:--wrap=gl_backend_get)

# The zoom's initializer as the guest runs it: the fixture variant image's
# routine interpreted in the console's RAM, the local producer
# authentication raised at its contract PCs.
corvane_test(test_game_field_zoom_run
  SOURCES field_zoom_run_test.cpp
  LIBS game_producers authority_fixture_build game_authority game_native_render runtime_devices runtime_core
  LABELS game)

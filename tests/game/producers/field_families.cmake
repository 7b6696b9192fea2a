# The field sprite, polyline and F4 source families' tests (included by
# CMakeLists.txt).

# The field sprite producer on the guest image with recording services, and
# its native path on the real submission in native work mode (handing its
# sprites to the real overlay FT4 family in one case).
corvane_test(test_game_field_sprite
  SOURCES field_sprite_test.cpp ${PROJECT_SOURCE_DIR}/tests/game/native_render/submission_fixture.cpp
    ${PROJECT_SOURCE_DIR}/tests/game/native_render/geometry_fixture.cpp
  LIBS game_producers producers_guest_image game_native_render authority_fixture_build runtime_gpu runtime_devices
    runtime_core
  LABELS game)
target_include_directories(test_game_field_sprite PRIVATE ${PROJECT_SOURCE_DIR}/tests/game/native_render)
target_link_options(test_game_field_sprite PRIVATE LINKER:--wrap=od_render_overlay_ft4_projected_2e_descriptor_scope)

# The field menu families: the polyline frames (the routine's code at two
# load addresses, the oracle's packets through the runtime's GTE) and the
# F4 sources over the GPU's drawing environment, with recording services.
corvane_test(test_game_field_ui
  SOURCES field_polyline_test.cpp f4_sources_test.cpp
  LIBS game_producers producers_fixture game_native_render runtime_gpu runtime_devices runtime_core
  LABELS game)
target_link_options(test_game_field_ui PRIVATE LINKER:--wrap=gl_backend_get)

# The overlay FT4 producer and the battle ripple on the guest image with
# recording services; the ripple on the real submission in native work mode
# with its capability in the real resource repository.
corvane_test(test_game_overlay_ft4
  SOURCES overlay_ft4_test.cpp battle_ripple_test.cpp ${PROJECT_SOURCE_DIR}/tests/game/native_render/submission_fixture.cpp
    ${PROJECT_SOURCE_DIR}/tests/game/native_render/geometry_fixture.cpp
  LIBS game_producers producers_guest_image game_native_render authority_fixture_build runtime_gpu runtime_devices
    runtime_core
  LABELS game)
target_include_directories(test_game_overlay_ft4 PRIVATE ${PROJECT_SOURCE_DIR}/tests/game/native_render)

# The overlay FT4 producer's local producer session driven by the real
# registry on the authority fixture's variant image.
corvane_test(test_game_overlay_ft4_local
  SOURCES overlay_ft4_local_producer_test.cpp
  LIBS game_authority game_producers producers_guest_image game_native_render authority_fixture_build
    runtime_disc_identity runtime_checksum
  LABELS game)

# The overlay FT4 family's field menu and the battle ripple through the GPU
# against the guest's packets, and their golden pictures.
corvane_test(test_game_overlay_ft4_pictures
  SOURCES overlay_ft4_picture_test.cpp ${PROJECT_SOURCE_DIR}/tests/game/native_render/submission_fixture.cpp
    ${PROJECT_SOURCE_DIR}/tests/game/native_render/geometry_fixture.cpp
  LIBS game_producers producers_golden game_native_render authority_fixture_build runtime_gpu runtime_devices
    runtime_core
  LABELS game)
target_include_directories(test_game_overlay_ft4_pictures PRIVATE ${PROJECT_SOURCE_DIR}/tests/game/native_render)
target_link_options(test_game_overlay_ft4_pictures PRIVATE LINKER:--wrap=gl_backend_get)

# The field sprite family as the kind-4 family of the resolver registry on
# the GPU's native road (recording backend).
corvane_test(test_game_field_sprite_road
  SOURCES
    field_sprite_road_test.cpp
    ${PROJECT_SOURCE_DIR}/tests/runtime/gpu/gpu_fixture.cpp
    ${PROJECT_SOURCE_DIR}/tests/runtime/gpu/recording_backend.cpp
  LIBS game_producers producers_guest_image game_native_render authority_fixture_build runtime_gpu runtime_devices
    runtime_core state test_support
  LABELS game)
target_link_options(test_game_field_sprite_road PRIVATE LINKER:--wrap=gl_backend_get)

# The field menu families behind the route router's family 0 on the real
# composition, the facade's services a double.
corvane_test(test_game_field_ui_router
  SOURCES field_ui_router_test.cpp ${PROJECT_SOURCE_DIR}/tests/game/authority/route_authority_double.cpp
  LIBS game_authority game_producers game_world_map authority_fixture_build runtime_disc_identity runtime_checksum
    producers_fixture
  LABELS game)
target_include_directories(test_game_field_ui_router PRIVATE ${PROJECT_SOURCE_DIR}/tests/game/authority)
target_link_options(test_game_field_ui_router PRIVATE LINKER:--wrap=gl_backend_get)

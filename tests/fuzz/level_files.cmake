# libFuzzer target over the level's light, room-link and static scenery
# readers. Built only with clang; a short smoke run is a test (new inputs go to
# a corpus folder in the build tree). The readers are compiled into the target
# (for coverage); what they call comes from the project's libraries.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(qelbrin_level_files_fuzz
    ${CMAKE_CURRENT_LIST_DIR}/level_files_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/src/scene/world/light_system.cpp
    ${CMAKE_SOURCE_DIR}/src/scene/world/room_links.cpp
    ${CMAKE_SOURCE_DIR}/src/render/raster/vantor_mesh_manager.cpp)
  target_include_directories(qelbrin_level_files_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(qelbrin_level_files_fuzz PRIVATE qelbrin_all)
  target_compile_options(qelbrin_level_files_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(qelbrin_level_files_fuzz PRIVATE -fsanitize=fuzzer)
  set(_level_files_corpus ${CMAKE_CURRENT_BINARY_DIR}/level_files_fuzz_corpus)
  file(MAKE_DIRECTORY ${_level_files_corpus})
  add_test(NAME level_files_fuzz_smoke
           COMMAND qelbrin_level_files_fuzz -runs=20000 -seed=1 -max_len=70000 ${_level_files_corpus})
  set_tests_properties(level_files_fuzz_smoke PROPERTIES LABELS fuzz TIMEOUT 120)
endif()

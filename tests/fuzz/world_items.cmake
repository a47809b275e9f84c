# libFuzzer target over the world-item manager's readers of peer messages and
# level save blocks, with a small catalogue it writes at start. Built only
# with clang; a short smoke run is a test (new inputs go to a corpus folder in
# the build tree). The manager is compiled into the target (for coverage);
# what it calls comes from the project's libraries.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(qelbrin_world_items_fuzz
    ${CMAKE_CURRENT_LIST_DIR}/world_items_fuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/fuzz_catalogue.cpp
    ${CMAKE_SOURCE_DIR}/src/script/gameplay/world_item_manager.cpp)
  target_include_directories(qelbrin_world_items_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(qelbrin_world_items_fuzz PRIVATE qelbrin_all)
  target_compile_options(qelbrin_world_items_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(qelbrin_world_items_fuzz PRIVATE -fsanitize=fuzzer)
  set(_world_items_corpus ${CMAKE_CURRENT_BINARY_DIR}/world_items_fuzz_corpus)
  file(MAKE_DIRECTORY ${_world_items_corpus})
  add_test(NAME world_items_fuzz_smoke
           COMMAND qelbrin_world_items_fuzz -runs=5000 -seed=1 -max_len=9000
                   ${_world_items_corpus} ${CMAKE_CURRENT_LIST_DIR}/world_items_seeds)
  set_tests_properties(world_items_fuzz_smoke PROPERTIES LABELS fuzz TIMEOUT 120)
endif()

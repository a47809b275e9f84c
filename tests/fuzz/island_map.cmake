# libFuzzer target over the reader of the island map's save block (256
# revealed bytes), seeded with a written block. Built only with clang; a
# short smoke run is a test.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(qelbrin_island_map_fuzz
    ${CMAKE_CURRENT_LIST_DIR}/island_map_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/src/script/gameplay/island_map.cpp)
  target_include_directories(qelbrin_island_map_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(qelbrin_island_map_fuzz PRIVATE qelbrin_all)
  target_compile_options(qelbrin_island_map_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(qelbrin_island_map_fuzz PRIVATE -fsanitize=fuzzer)
  set(_island_map_corpus ${CMAKE_CURRENT_BINARY_DIR}/island_map_fuzz_corpus)
  file(MAKE_DIRECTORY ${_island_map_corpus})
  add_test(NAME island_map_fuzz_smoke
           COMMAND qelbrin_island_map_fuzz -runs=5000 -seed=1 -max_len=1024
                   ${_island_map_corpus} ${CMAKE_CURRENT_LIST_DIR}/island_map_seeds)
  set_tests_properties(island_map_fuzz_smoke PROPERTIES LABELS fuzz TIMEOUT 120)
endif()

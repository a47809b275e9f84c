# libFuzzer target over the reader of the level's ground map file, seeded
# with a written map and a damaged header. Built only with clang; a short
# smoke run is a test.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(qelbrin_ground_map_file_fuzz ${CMAKE_CURRENT_LIST_DIR}/ground_map_file_fuzz.cpp)
  target_include_directories(qelbrin_ground_map_file_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(qelbrin_ground_map_file_fuzz PRIVATE qelbrin_all)
  target_compile_options(qelbrin_ground_map_file_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(qelbrin_ground_map_file_fuzz PRIVATE -fsanitize=fuzzer)
  set(_ground_map_corpus ${CMAKE_CURRENT_BINARY_DIR}/ground_map_file_fuzz_corpus)
  file(MAKE_DIRECTORY ${_ground_map_corpus})
  add_test(NAME ground_map_file_fuzz_smoke
           COMMAND qelbrin_ground_map_file_fuzz -runs=3000 -seed=1 -max_len=66000
                   ${_ground_map_corpus} ${CMAKE_CURRENT_LIST_DIR}/ground_map_file_seeds)
  set_tests_properties(ground_map_file_fuzz_smoke PROPERTIES LABELS fuzz TIMEOUT 120)
endif()

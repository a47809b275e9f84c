# libFuzzer target over what the placed objects read from the other machine
# and the level saves: the herb's question and record, the blocking way's
# record. Built only with clang; a short smoke run is a test (new inputs go
# to a corpus folder in the build tree).
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(qelbrin_placed_helpers_fuzz
    ${CMAKE_CURRENT_LIST_DIR}/placed_helpers_fuzz.cpp)
  target_include_directories(qelbrin_placed_helpers_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(qelbrin_placed_helpers_fuzz PRIVATE qelbrin_all)
  target_compile_options(qelbrin_placed_helpers_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(qelbrin_placed_helpers_fuzz PRIVATE -fsanitize=fuzzer)
  set(_placed_helpers_corpus ${CMAKE_CURRENT_BINARY_DIR}/placed_helpers_fuzz_corpus)
  file(MAKE_DIRECTORY ${_placed_helpers_corpus})
  add_test(NAME placed_helpers_fuzz_smoke
           COMMAND qelbrin_placed_helpers_fuzz -runs=5000 -seed=1 -max_len=2000
                   ${_placed_helpers_corpus} ${CMAKE_CURRENT_LIST_DIR}/placed_helpers_seeds)
  set_tests_properties(placed_helpers_fuzz_smoke PROPERTIES LABELS fuzz TIMEOUT 120)
endif()

# libFuzzer target over the reader of a physical prop's replicated body
# update as the peer sends it: what it accepts holds only finite values within
# the physics limits and reads back the same once written (clang only); a
# short smoke run is a test.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(qelbrin_prop_body_fuzz ${CMAKE_CURRENT_LIST_DIR}/prop_body_fuzz.cpp)
  target_include_directories(qelbrin_prop_body_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(qelbrin_prop_body_fuzz PRIVATE qelbrin_all)
  target_compile_options(qelbrin_prop_body_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(qelbrin_prop_body_fuzz PRIVATE -fsanitize=fuzzer)
  set(_prop_body_corpus ${CMAKE_CURRENT_BINARY_DIR}/prop_body_fuzz_corpus)
  file(MAKE_DIRECTORY ${_prop_body_corpus})
  add_test(NAME prop_body_fuzz_smoke
           COMMAND qelbrin_prop_body_fuzz -runs=5000 -seed=58 -max_len=512
                   ${_prop_body_corpus} ${CMAKE_CURRENT_LIST_DIR}/prop_body_seeds)
  set_tests_properties(prop_body_fuzz_smoke PROPERTIES LABELS "unit;fuzz" TIMEOUT 300)
endif()

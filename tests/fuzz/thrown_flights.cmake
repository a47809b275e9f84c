# libFuzzer target over the thrown bottles' reader of level save records,
# seeded with a record of two flights. Built only with clang; a short smoke
# run is a test. The flights are compiled into the target (for coverage); what it
# calls comes from the project's libraries.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(qelbrin_thrown_flights_fuzz
    ${CMAKE_CURRENT_LIST_DIR}/thrown_flights_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/src/fx/molotov_fx.cpp)
  target_include_directories(qelbrin_thrown_flights_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(qelbrin_thrown_flights_fuzz PRIVATE qelbrin_all)
  target_compile_options(qelbrin_thrown_flights_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(qelbrin_thrown_flights_fuzz PRIVATE -fsanitize=fuzzer)
  set(_thrown_flights_corpus ${CMAKE_CURRENT_BINARY_DIR}/thrown_flights_fuzz_corpus)
  file(MAKE_DIRECTORY ${_thrown_flights_corpus})
  add_test(NAME thrown_flights_fuzz_smoke
           COMMAND qelbrin_thrown_flights_fuzz -runs=5000 -seed=1 -max_len=1000
                   ${_thrown_flights_corpus} ${CMAKE_CURRENT_LIST_DIR}/thrown_flights_seeds)
  set_tests_properties(thrown_flights_fuzz_smoke PROPERTIES LABELS fuzz TIMEOUT 120)
endif()

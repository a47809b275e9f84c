# libFuzzer target over the save, options, bindings and level save readers,
# seeded with one file of each kind. Built only with clang; a short smoke run is
# a test. The readers are compiled into the target (for coverage); what they
# call comes from the project's libraries.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(qelbrin_saves_fuzz
    ${CMAKE_CURRENT_LIST_DIR}/saves_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/src/network/saves/save_records.cpp)
  target_include_directories(qelbrin_saves_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(qelbrin_saves_fuzz PRIVATE qelbrin_all)
  target_compile_options(qelbrin_saves_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(qelbrin_saves_fuzz PRIVATE -fsanitize=fuzzer)
  set(_saves_corpus ${CMAKE_CURRENT_BINARY_DIR}/saves_fuzz_corpus)
  file(MAKE_DIRECTORY ${_saves_corpus})
  add_test(NAME saves_fuzz_smoke
           COMMAND qelbrin_saves_fuzz -runs=3000 -seed=1 -max_len=30000
                   ${_saves_corpus} ${CMAKE_CURRENT_LIST_DIR}/saves_seeds)
  set_tests_properties(saves_fuzz_smoke PROPERTIES LABELS fuzz TIMEOUT 120)
endif()

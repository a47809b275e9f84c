# libFuzzer target over the reader of the input replay file, seeded with files from the test
# writer. Built only with clang; a short smoke run is a test (new inputs go
# to a corpus folder in the build tree).
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(qelbrin_replay_file_fuzz
    ${CMAKE_CURRENT_LIST_DIR}/replay_file_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/src/app/level_files.cpp)
  target_include_directories(qelbrin_replay_file_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(qelbrin_replay_file_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(qelbrin_replay_file_fuzz PRIVATE -fsanitize=fuzzer)
  set(_replay_file_corpus ${CMAKE_CURRENT_BINARY_DIR}/replay_file_fuzz_corpus)
  file(MAKE_DIRECTORY ${_replay_file_corpus})
  add_test(NAME replay_file_fuzz_smoke
           COMMAND qelbrin_replay_file_fuzz -runs=5000 -seed=1 -max_len=8192
                   ${_replay_file_corpus} ${CMAKE_CURRENT_LIST_DIR}/replay_file_seeds)
  set_tests_properties(replay_file_fuzz_smoke PROPERTIES LABELS fuzz TIMEOUT 120)
endif()

# libFuzzer target over the readers of the player-record block and of the
# checkpoint block, seeded with a reset record. Built only with clang; a
# short smoke run is a test.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(qelbrin_checkpoint_block_fuzz
    ${CMAKE_CURRENT_LIST_DIR}/checkpoint_block_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/src/script/gameplay/checkpoint_block.cpp)
  target_include_directories(qelbrin_checkpoint_block_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(qelbrin_checkpoint_block_fuzz PRIVATE qelbrin_all)
  target_compile_options(qelbrin_checkpoint_block_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(qelbrin_checkpoint_block_fuzz PRIVATE -fsanitize=fuzzer)
  set(_checkpoint_block_corpus ${CMAKE_CURRENT_BINARY_DIR}/checkpoint_block_fuzz_corpus)
  file(MAKE_DIRECTORY ${_checkpoint_block_corpus})
  add_test(NAME checkpoint_block_fuzz_smoke
           COMMAND qelbrin_checkpoint_block_fuzz -runs=2000 -seed=1 -max_len=24592
                   ${_checkpoint_block_corpus} ${CMAKE_CURRENT_LIST_DIR}/checkpoint_block_seeds)
  set_tests_properties(checkpoint_block_fuzz_smoke PROPERTIES LABELS fuzz TIMEOUT 120)
endif()

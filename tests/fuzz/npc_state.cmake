# libFuzzer target over the reader of an NPC's replicated movement state as
# the peer sends it, with the replica's interpolation run on what it accepts
# (clang only); a short smoke run is a test.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(qelbrin_npc_state_fuzz ${CMAKE_CURRENT_LIST_DIR}/npc_state_fuzz.cpp)
  target_include_directories(qelbrin_npc_state_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(qelbrin_npc_state_fuzz PRIVATE qelbrin_all)
  target_compile_options(qelbrin_npc_state_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(qelbrin_npc_state_fuzz PRIVATE -fsanitize=fuzzer)
  set(_npc_state_corpus ${CMAKE_CURRENT_BINARY_DIR}/npc_state_fuzz_corpus)
  file(MAKE_DIRECTORY ${_npc_state_corpus})
  add_test(NAME npc_state_fuzz_smoke
           COMMAND qelbrin_npc_state_fuzz -runs=5000 -seed=58 -max_len=256
                   ${_npc_state_corpus} ${CMAKE_CURRENT_LIST_DIR}/npc_state_seeds)
  set_tests_properties(npc_state_fuzz_smoke PROPERTIES LABELS "unit;fuzz" TIMEOUT 300)
endif()

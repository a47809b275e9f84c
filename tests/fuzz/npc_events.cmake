# libFuzzer target over the readers of a generic NPC's life events and of the
# hit, short-pair and zombie payloads as the peer sends them (clang only); a short
# smoke run is a test.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(qelbrin_npc_events_fuzz ${CMAKE_CURRENT_LIST_DIR}/npc_events_fuzz.cpp)
  target_include_directories(qelbrin_npc_events_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(qelbrin_npc_events_fuzz PRIVATE qelbrin_all)
  target_compile_options(qelbrin_npc_events_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(qelbrin_npc_events_fuzz PRIVATE -fsanitize=fuzzer)
  set(_npc_events_corpus ${CMAKE_CURRENT_BINARY_DIR}/npc_events_fuzz_corpus)
  file(MAKE_DIRECTORY ${_npc_events_corpus})
  add_test(NAME npc_events_fuzz_smoke
           COMMAND qelbrin_npc_events_fuzz -runs=5000 -seed=87 -max_len=256
                   ${_npc_events_corpus} ${CMAKE_CURRENT_LIST_DIR}/npc_events_seeds)
  set_tests_properties(npc_events_fuzz_smoke PROPERTIES LABELS "unit;fuzz" TIMEOUT 300)
endif()

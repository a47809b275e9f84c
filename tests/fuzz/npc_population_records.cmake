# libFuzzer target over the level-save records of the spawn volumes and the
# NPC waves. Built only with clang; a short smoke run is a test.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(qelbrin_npc_population_records_fuzz
    ${CMAKE_CURRENT_LIST_DIR}/npc_population_records_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/src/game/objects/virtual_npc_spawner.cpp
    ${CMAKE_SOURCE_DIR}/src/game/objects/npc_wave.cpp)
  target_include_directories(qelbrin_npc_population_records_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(qelbrin_npc_population_records_fuzz PRIVATE qelbrin_all)
  target_compile_options(qelbrin_npc_population_records_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(qelbrin_npc_population_records_fuzz PRIVATE -fsanitize=fuzzer)
  set(_npc_population_records_corpus ${CMAKE_CURRENT_BINARY_DIR}/npc_population_records_fuzz_corpus)
  file(MAKE_DIRECTORY ${_npc_population_records_corpus})
  add_test(NAME npc_population_records_fuzz_smoke
           COMMAND qelbrin_npc_population_records_fuzz -runs=5000 -seed=1 -max_len=600
                   ${_npc_population_records_corpus})
  set_tests_properties(npc_population_records_fuzz_smoke PROPERTIES LABELS fuzz TIMEOUT 120)
endif()

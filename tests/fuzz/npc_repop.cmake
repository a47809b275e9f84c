# libFuzzer target over the respawn schedule's save record as a save file
# holds it (clang only); a short smoke run is a test.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(qelbrin_npc_repop_fuzz ${CMAKE_CURRENT_LIST_DIR}/npc_repop_fuzz.cpp)
  target_include_directories(qelbrin_npc_repop_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(qelbrin_npc_repop_fuzz PRIVATE qelbrin_all)
  target_compile_options(qelbrin_npc_repop_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(qelbrin_npc_repop_fuzz PRIVATE -fsanitize=fuzzer)
  set(_npc_repop_corpus ${CMAKE_CURRENT_BINARY_DIR}/npc_repop_fuzz_corpus)
  file(MAKE_DIRECTORY ${_npc_repop_corpus})
  add_test(NAME npc_repop_fuzz_smoke
           COMMAND qelbrin_npc_repop_fuzz -runs=5000 -seed=91 -max_len=4200 ${_npc_repop_corpus})
  set_tests_properties(npc_repop_fuzz_smoke PROPERTIES LABELS "unit;fuzz" TIMEOUT 300)
endif()

# libFuzzer target over the reader of a walker's level-save record and the
# corpse record after it; what it accepts is written back and read again,
# and must read the same (clang only);
# a short smoke run is a test.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(qelbrin_walker_save_fuzz ${CMAKE_CURRENT_LIST_DIR}/walker_save_fuzz.cpp
                 ${CMAKE_SOURCE_DIR}/src/game/npc/zombie_simple_save.cpp
                 ${CMAKE_SOURCE_DIR}/src/game/npc/npc_ragdoll_records.cpp)
  target_include_directories(qelbrin_walker_save_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(qelbrin_walker_save_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(qelbrin_walker_save_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  set(_walker_save_corpus ${CMAKE_CURRENT_BINARY_DIR}/walker_save_fuzz_corpus)
  file(MAKE_DIRECTORY ${_walker_save_corpus})
  add_test(NAME walker_save_fuzz_smoke
           COMMAND qelbrin_walker_save_fuzz -runs=5000 -seed=92 -max_len=512
                   ${_walker_save_corpus} ${CMAKE_CURRENT_LIST_DIR}/walker_save_seeds)
  set_tests_properties(walker_save_fuzz_smoke PROPERTIES LABELS "unit;fuzz" TIMEOUT 300)
endif()

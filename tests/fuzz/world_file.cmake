# libFuzzer target over the world geometry and visibility readers, seeded
# with worlds qelbrin-level made (each behind its reader's pick byte). Built
# only with clang; a short smoke run is a test.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(qelbrin_world_file_fuzz
    ${CMAKE_CURRENT_LIST_DIR}/world_file_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/src/scene/world/world_file.cpp)
  target_include_directories(qelbrin_world_file_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(qelbrin_world_file_fuzz PRIVATE qelbrin_all)
  target_compile_options(qelbrin_world_file_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(qelbrin_world_file_fuzz PRIVATE -fsanitize=fuzzer)
  set(_world_file_corpus ${CMAKE_CURRENT_BINARY_DIR}/world_file_fuzz_corpus)
  file(MAKE_DIRECTORY ${_world_file_corpus})
  add_test(NAME world_file_fuzz_smoke
           COMMAND qelbrin_world_file_fuzz -runs=20000 -seed=1 -max_len=16384
                   ${_world_file_corpus} ${CMAKE_CURRENT_LIST_DIR}/world_file_seeds)
  set_tests_properties(world_file_fuzz_smoke PROPERTIES LABELS fuzz TIMEOUT 120)
endif()

# libFuzzer target over the reader of the pathfinding file (".pfd"), seeded
# with files of the pathfinding tool. Built only with clang; a short smoke run
# is a test (new inputs go to a corpus folder in the build tree). The reader
# and the graph are compiled into the target (for coverage); what they call
# comes from the project's libraries.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(qelbrin_pathfinding_file_fuzz
    ${CMAKE_CURRENT_LIST_DIR}/pathfinding_file_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/src/script/gameplay/pathfinding_file.cpp
    ${CMAKE_SOURCE_DIR}/src/script/gameplay/pathfinding_graph.cpp
    ${CMAKE_SOURCE_DIR}/src/script/gameplay/pathfinding_search.cpp)
  target_include_directories(qelbrin_pathfinding_file_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(qelbrin_pathfinding_file_fuzz PRIVATE qelbrin_all)
  target_compile_options(qelbrin_pathfinding_file_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(qelbrin_pathfinding_file_fuzz PRIVATE -fsanitize=fuzzer)
  set(_pathfinding_file_corpus ${CMAKE_CURRENT_BINARY_DIR}/pathfinding_file_fuzz_corpus)
  file(MAKE_DIRECTORY ${_pathfinding_file_corpus})
  add_test(NAME pathfinding_file_fuzz_smoke
           COMMAND qelbrin_pathfinding_file_fuzz -runs=5000 -seed=1 -max_len=8192
                   ${_pathfinding_file_corpus} ${CMAKE_CURRENT_LIST_DIR}/pathfinding_file_seeds)
  set_tests_properties(pathfinding_file_fuzz_smoke PROPERTIES LABELS fuzz TIMEOUT 120)
endif()

# libFuzzer target over the engine's mesh file reader, seeded with the sample
# meshes qelbrin-mesh made. Built only with clang; a short smoke run is a test.
# The reader is compiled into the target (for coverage); what it calls comes
# from the project's libraries.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(qelbrin_mesh_file_fuzz
    ${CMAKE_CURRENT_LIST_DIR}/mesh_file_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/src/render/engine/mesh_file.cpp)
  target_include_directories(qelbrin_mesh_file_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(qelbrin_mesh_file_fuzz PRIVATE qelbrin_all)
  target_compile_options(qelbrin_mesh_file_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(qelbrin_mesh_file_fuzz PRIVATE -fsanitize=fuzzer)
  set(_mesh_file_corpus ${CMAKE_CURRENT_BINARY_DIR}/mesh_file_fuzz_corpus)
  file(MAKE_DIRECTORY ${_mesh_file_corpus})
  add_test(NAME mesh_file_fuzz_smoke
           COMMAND qelbrin_mesh_file_fuzz -runs=5000 -seed=1 -max_len=16384
                   ${_mesh_file_corpus} ${CMAKE_CURRENT_LIST_DIR}/mesh_file_seeds)
  set_tests_properties(mesh_file_fuzz_smoke PROPERTIES LABELS fuzz TIMEOUT 120)
endif()

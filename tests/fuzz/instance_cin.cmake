# libFuzzer target over the reader of the scenery instance file (".cin"), seeded with
# files from the test writer. Built only with clang; a short smoke run is a
# test (new inputs go to a corpus folder in the build tree). The reader is
# compiled into the target (for coverage); what it calls comes from the
# project's libraries.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(qelbrin_instance_cin_fuzz
    ${CMAKE_CURRENT_LIST_DIR}/instance_cin_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/src/scene/instances/instance_files.cpp)
  target_include_directories(qelbrin_instance_cin_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(qelbrin_instance_cin_fuzz PRIVATE qelbrin_all)
  target_compile_options(qelbrin_instance_cin_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(qelbrin_instance_cin_fuzz PRIVATE -fsanitize=fuzzer)
  set(_instance_cin_corpus ${CMAKE_CURRENT_BINARY_DIR}/instance_cin_fuzz_corpus)
  file(MAKE_DIRECTORY ${_instance_cin_corpus})
  add_test(NAME instance_cin_fuzz_smoke
           COMMAND qelbrin_instance_cin_fuzz -runs=5000 -seed=1 -max_len=4096
                   ${_instance_cin_corpus} ${CMAKE_CURRENT_LIST_DIR}/instance_cin_seeds)
  set_tests_properties(instance_cin_fuzz_smoke PROPERTIES LABELS fuzz TIMEOUT 120)
endif()

# libFuzzer target over the reader of the level texture bundle (".dds.mcc"), seeded with files from the test
# writer. Built only with clang; a short smoke run is a test (new inputs go
# to a corpus folder in the build tree).
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(qelbrin_texture_bundle_fuzz
    ${CMAKE_CURRENT_LIST_DIR}/texture_bundle_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/src/app/level_files.cpp)
  target_include_directories(qelbrin_texture_bundle_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(qelbrin_texture_bundle_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(qelbrin_texture_bundle_fuzz PRIVATE -fsanitize=fuzzer)
  set(_texture_bundle_corpus ${CMAKE_CURRENT_BINARY_DIR}/texture_bundle_fuzz_corpus)
  file(MAKE_DIRECTORY ${_texture_bundle_corpus})
  add_test(NAME texture_bundle_fuzz_smoke
           COMMAND qelbrin_texture_bundle_fuzz -runs=5000 -seed=1 -max_len=8192
                   ${_texture_bundle_corpus} ${CMAKE_CURRENT_LIST_DIR}/texture_bundle_seeds)
  set_tests_properties(texture_bundle_fuzz_smoke PROPERTIES LABELS fuzz TIMEOUT 120)
endif()

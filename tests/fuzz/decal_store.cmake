# libFuzzer target over the decal store's reader of level save records,
# seeded with a record of three decals. Built only with clang; a short smoke
# run is a test. The store is compiled into the target (for coverage); what it
# calls comes from the project's libraries.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(qelbrin_decal_store_fuzz
    ${CMAKE_CURRENT_LIST_DIR}/decal_store_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/src/fx/fx_decal.cpp)
  target_include_directories(qelbrin_decal_store_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(qelbrin_decal_store_fuzz PRIVATE qelbrin_all)
  target_compile_options(qelbrin_decal_store_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(qelbrin_decal_store_fuzz PRIVATE -fsanitize=fuzzer)
  set(_decal_store_corpus ${CMAKE_CURRENT_BINARY_DIR}/decal_store_fuzz_corpus)
  file(MAKE_DIRECTORY ${_decal_store_corpus})
  add_test(NAME decal_store_fuzz_smoke
           COMMAND qelbrin_decal_store_fuzz -runs=5000 -seed=1 -max_len=6000
                   ${_decal_store_corpus} ${CMAKE_CURRENT_LIST_DIR}/decal_store_seeds)
  set_tests_properties(decal_store_fuzz_smoke PROPERTIES LABELS fuzz TIMEOUT 120)
endif()

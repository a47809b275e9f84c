# libFuzzer target over the player's stored and replicated records: the
# level-save record, the restart-snapshot block and the fields a peer sends
# (clang only); a short smoke run is a test.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(qelbrin_perso_records_fuzz ${CMAKE_CURRENT_LIST_DIR}/perso_records_fuzz.cpp)
  target_include_directories(qelbrin_perso_records_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(qelbrin_perso_records_fuzz PRIVATE qelbrin_all)
  target_compile_options(qelbrin_perso_records_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(qelbrin_perso_records_fuzz PRIVATE -fsanitize=fuzzer)
  set(_perso_records_corpus ${CMAKE_CURRENT_BINARY_DIR}/perso_records_fuzz_corpus)
  file(MAKE_DIRECTORY ${_perso_records_corpus})
  add_test(NAME perso_records_fuzz_smoke
           COMMAND qelbrin_perso_records_fuzz -runs=5000 -seed=93 -max_len=1024
                   ${_perso_records_corpus} ${CMAKE_CURRENT_LIST_DIR}/perso_records_seeds)
  set_tests_properties(perso_records_fuzz_smoke PROPERTIES LABELS "unit;fuzz" TIMEOUT 300)
endif()

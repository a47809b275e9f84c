# libFuzzer target over the character description reader, seeded with the
# authored descriptions. Built only with clang; a short smoke run is a test.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(qelbrin_perso_info_fuzz
    ${CMAKE_CURRENT_LIST_DIR}/perso_info_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/src/game/player/perso_info.cpp)
  target_include_directories(qelbrin_perso_info_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(qelbrin_perso_info_fuzz PRIVATE qelbrin_all)
  target_compile_options(qelbrin_perso_info_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(qelbrin_perso_info_fuzz PRIVATE -fsanitize=fuzzer)
  set(_perso_info_corpus ${CMAKE_CURRENT_BINARY_DIR}/perso_info_fuzz_corpus)
  file(MAKE_DIRECTORY ${_perso_info_corpus})
  add_test(NAME perso_info_fuzz_smoke
           COMMAND qelbrin_perso_info_fuzz -runs=3000 -seed=1 -max_len=8192
                   ${_perso_info_corpus} ${CMAKE_CURRENT_LIST_DIR}/perso_info_seeds)
  set_tests_properties(perso_info_fuzz_smoke PROPERTIES LABELS fuzz TIMEOUT 120)
endif()

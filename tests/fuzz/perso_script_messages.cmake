# libFuzzer target over what a level script tells the player: runs of script
# messages (code and arguments as the script machine hands them over) and
# the host's check of a placement request (clang only); a short smoke run is
# a test.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(qelbrin_perso_script_messages_fuzz ${CMAKE_CURRENT_LIST_DIR}/perso_script_messages_fuzz.cpp)
  target_include_directories(qelbrin_perso_script_messages_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(qelbrin_perso_script_messages_fuzz PRIVATE qelbrin_all)
  target_compile_options(qelbrin_perso_script_messages_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(qelbrin_perso_script_messages_fuzz PRIVATE -fsanitize=fuzzer)
  set(_perso_script_messages_corpus ${CMAKE_CURRENT_BINARY_DIR}/perso_script_messages_fuzz_corpus)
  file(MAKE_DIRECTORY ${_perso_script_messages_corpus})
  add_test(NAME perso_script_messages_fuzz_smoke
           COMMAND qelbrin_perso_script_messages_fuzz -runs=5000 -seed=96 -max_len=1024
                   ${_perso_script_messages_corpus} ${CMAKE_CURRENT_LIST_DIR}/perso_script_messages_seeds)
  set_tests_properties(perso_script_messages_fuzz_smoke PROPERTIES LABELS "unit;fuzz" TIMEOUT 300)
endif()

# libFuzzer target over the subtitle reader, seeded with authored subtitle
# files. Built only with clang; a short smoke run is a test. The reader is
# compiled into the target (for coverage); what it calls comes from the
# project's libraries.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(qelbrin_subtitle_file_fuzz
    ${CMAKE_CURRENT_LIST_DIR}/subtitle_file_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/src/ui/subtitle_player.cpp)
  target_include_directories(qelbrin_subtitle_file_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(qelbrin_subtitle_file_fuzz PRIVATE qelbrin_all)
  target_compile_options(qelbrin_subtitle_file_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(qelbrin_subtitle_file_fuzz PRIVATE -fsanitize=fuzzer)
  set(_subtitle_file_corpus ${CMAKE_CURRENT_BINARY_DIR}/subtitle_file_fuzz_corpus)
  file(MAKE_DIRECTORY ${_subtitle_file_corpus})
  add_test(NAME subtitle_file_fuzz_smoke
           COMMAND qelbrin_subtitle_file_fuzz -runs=20000 -seed=1 -max_len=8192
                   ${_subtitle_file_corpus} ${CMAKE_CURRENT_LIST_DIR}/subtitle_file_seeds)
  set_tests_properties(subtitle_file_fuzz_smoke PROPERTIES LABELS fuzz TIMEOUT 120)
endif()

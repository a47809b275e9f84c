# libFuzzer target over the electric gun's reader of the owner's chain
# messages on a copy, seeded with a chain of three shortened to two. Built
# only with clang; a short smoke run is a test. The gun is compiled into the
# target (for coverage); what it calls comes from the project's libraries.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(qelbrin_electrogun_messages_fuzz
    ${CMAKE_CURRENT_LIST_DIR}/electrogun_messages_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/src/fx/electrogun_fx.cpp)
  target_include_directories(qelbrin_electrogun_messages_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(qelbrin_electrogun_messages_fuzz PRIVATE qelbrin_all)
  target_compile_options(qelbrin_electrogun_messages_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(qelbrin_electrogun_messages_fuzz PRIVATE -fsanitize=fuzzer)
  set(_electrogun_messages_corpus ${CMAKE_CURRENT_BINARY_DIR}/electrogun_messages_fuzz_corpus)
  file(MAKE_DIRECTORY ${_electrogun_messages_corpus})
  add_test(NAME electrogun_messages_fuzz_smoke
           COMMAND qelbrin_electrogun_messages_fuzz -runs=5000 -seed=1 -max_len=512
                   ${_electrogun_messages_corpus} ${CMAKE_CURRENT_LIST_DIR}/electrogun_messages_seeds)
  set_tests_properties(electrogun_messages_fuzz_smoke PROPERTIES LABELS fuzz TIMEOUT 120)
endif()

# libFuzzer target over the online layer's discovery datagram and lobby message
# readers, seeded with one valid input of each kind. Built only with clang; a
# short smoke run is a test (new inputs go to a corpus folder in the build tree).
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(qelbrin_online_fuzz
    ${CMAKE_CURRENT_LIST_DIR}/online_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/src/network/online/online_wire.cpp)
  target_include_directories(qelbrin_online_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(qelbrin_online_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(qelbrin_online_fuzz PRIVATE -fsanitize=fuzzer)
  set(_online_corpus ${CMAKE_CURRENT_BINARY_DIR}/online_fuzz_corpus)
  file(MAKE_DIRECTORY ${_online_corpus})
  add_test(NAME online_fuzz_smoke
           COMMAND qelbrin_online_fuzz -runs=5000 -seed=1 -max_len=4096
                   ${_online_corpus} ${CMAKE_CURRENT_LIST_DIR}/online_seeds)
  set_tests_properties(online_fuzz_smoke PROPERTIES LABELS fuzz TIMEOUT 120)
endif()

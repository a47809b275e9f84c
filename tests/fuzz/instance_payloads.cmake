# libFuzzer target over the readers of the instance-message payloads that
# game objects receive from the other machine: every shared payload shape and
# the visible interface's receive side. Built only with clang; a short smoke
# run is a test (new inputs go to a corpus folder in the build tree).
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(qelbrin_instance_payloads_fuzz
    ${CMAKE_CURRENT_LIST_DIR}/instance_payloads_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/src/game/objects/instance_payloads.cpp
    ${CMAKE_SOURCE_DIR}/src/game/objects/instance_game_visible.cpp)
  target_include_directories(qelbrin_instance_payloads_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(qelbrin_instance_payloads_fuzz PRIVATE qelbrin_all)
  target_compile_options(qelbrin_instance_payloads_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(qelbrin_instance_payloads_fuzz PRIVATE -fsanitize=fuzzer)
  set(_instance_payloads_corpus ${CMAKE_CURRENT_BINARY_DIR}/instance_payloads_fuzz_corpus)
  file(MAKE_DIRECTORY ${_instance_payloads_corpus})
  add_test(NAME instance_payloads_fuzz_smoke
           COMMAND qelbrin_instance_payloads_fuzz -runs=5000 -seed=1 -max_len=2000
                   ${_instance_payloads_corpus} ${CMAKE_CURRENT_LIST_DIR}/instance_payloads_seeds)
  set_tests_properties(instance_payloads_fuzz_smoke PROPERTIES LABELS fuzz TIMEOUT 120)
endif()

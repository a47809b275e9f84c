# libFuzzer target over the gameplay events' readers, fed from the peer side
# through a host and a client in one process (clang only); a short smoke run
# is a test. The stand-ins of the characters and level come from the test
# support sources compiled here (no gtest needed); the events' sources are
# compiled into the target so that libFuzzer sees their coverage.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(qelbrin_gameplay_events_fuzz
    ${CMAKE_CURRENT_LIST_DIR}/gameplay_events_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/gameplay_event_fakes.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/network_loopback.cpp
    ${CMAKE_SOURCE_DIR}/src/network/hit_events.cpp
    ${CMAKE_SOURCE_DIR}/src/network/perso_control.cpp
    ${CMAKE_SOURCE_DIR}/src/script/gameplay/thrown_items.cpp
    ${CMAKE_SOURCE_DIR}/src/script/gameplay/bullet_network.cpp)
  target_include_directories(qelbrin_gameplay_events_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(qelbrin_gameplay_events_fuzz PRIVATE qelbrin_all)
  target_compile_options(qelbrin_gameplay_events_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(qelbrin_gameplay_events_fuzz PRIVATE -fsanitize=fuzzer)
  # New inputs go to a corpus folder in the build tree, never to the seeds.
  set(_gameplay_events_corpus ${CMAKE_CURRENT_BINARY_DIR}/gameplay_events_fuzz_corpus)
  file(MAKE_DIRECTORY ${_gameplay_events_corpus})
  add_test(NAME gameplay_events_fuzz_smoke
           COMMAND qelbrin_gameplay_events_fuzz -runs=3000 -seed=51 -max_len=2048
                   ${_gameplay_events_corpus} ${CMAKE_CURRENT_LIST_DIR}/gameplay_events_seeds)
  set_tests_properties(gameplay_events_fuzz_smoke PROPERTIES LABELS "unit;fuzz" TIMEOUT 300)
endif()

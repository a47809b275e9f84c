# libFuzzer target over the game connection's handshake readers and the save
# transfer reader (clang only); a short smoke run is a test.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(qelbrin_session_fuzz ${CMAKE_CURRENT_LIST_DIR}/session_fuzz.cpp)
  target_compile_options(qelbrin_session_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(qelbrin_session_fuzz PRIVATE -fsanitize=fuzzer)
  # The test support's in-memory stream is a header: no support library.
  target_include_directories(qelbrin_session_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(qelbrin_session_fuzz PRIVATE qelbrin_all)
  add_test(NAME session_fuzz_smoke COMMAND qelbrin_session_fuzz -runs=3000 -seed=24 -max_len=8192)
  set_tests_properties(session_fuzz_smoke PROPERTIES LABELS "unit;fuzz" TIMEOUT 300)
endif()

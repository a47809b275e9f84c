# Socket layer: the two-process tests run the demo, and the receive path of
# the threaded buffers has a libFuzzer target (clang only).
if(TARGET net_link_demo AND TARGET qelbrin_network_net_tests)
  add_dependencies(qelbrin_network_net_tests net_link_demo)
endif()

if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # Only the scripted socket of the test support is used: compiled here
  # rather than the whole support library.
  add_executable(network_receive_fuzz ${CMAKE_CURRENT_LIST_DIR}/network_receive_fuzz.cpp
                 ${CMAKE_SOURCE_DIR}/tests/support/scripted_socket.cpp)
  target_include_directories(network_receive_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(network_receive_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(network_receive_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_libraries(network_receive_fuzz PRIVATE qelbrin_all)
  # A short smoke run on a few thousand inputs.
  add_test(NAME network_receive_fuzz_smoke
           COMMAND network_receive_fuzz -runs=1000 -max_len=4096 -seed=22)
  set_tests_properties(network_receive_fuzz_smoke PROPERTIES LABELS "unit;fuzz" TIMEOUT 300)
endif()

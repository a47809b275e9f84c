# libFuzzer target over the decor objects' records from outside: a boomerang
# flight's snapshot and a bramble's save record. Built only with clang; a
# short smoke run is a test.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(qelbrin_decor_records_fuzz
    ${CMAKE_CURRENT_LIST_DIR}/decor_records_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/src/game/objects/boomerang_manager.cpp
    ${CMAKE_SOURCE_DIR}/src/game/objects/ronces.cpp)
  target_include_directories(qelbrin_decor_records_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(qelbrin_decor_records_fuzz PRIVATE qelbrin_all)
  target_compile_options(qelbrin_decor_records_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(qelbrin_decor_records_fuzz PRIVATE -fsanitize=fuzzer)
  add_test(NAME decor_records_fuzz_smoke COMMAND qelbrin_decor_records_fuzz -runs=5000 -seed=1 -max_len=400)
  set_tests_properties(decor_records_fuzz_smoke PROPERTIES LABELS fuzz TIMEOUT 120)
endif()

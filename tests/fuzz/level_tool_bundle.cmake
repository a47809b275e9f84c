# libFuzzer target over the level tool's reader of texture bundles
# (".dds.mcc", used by its listing), seeded with bundles from the tool's
# writer. Built only with clang; a short smoke run is a test.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(qelbrin_level_tool_bundle_fuzz
    ${CMAKE_CURRENT_LIST_DIR}/level_tool_bundle_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/tools/qelbrin-level/texture_bundle.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/dds_writer.cpp)
  target_include_directories(qelbrin_level_tool_bundle_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tools/qelbrin-level
                             ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(qelbrin_level_tool_bundle_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(qelbrin_level_tool_bundle_fuzz PRIVATE -fsanitize=fuzzer)
  set(_level_tool_bundle_corpus ${CMAKE_CURRENT_BINARY_DIR}/level_tool_bundle_fuzz_corpus)
  file(MAKE_DIRECTORY ${_level_tool_bundle_corpus})
  add_test(NAME level_tool_bundle_fuzz_smoke
           COMMAND qelbrin_level_tool_bundle_fuzz -runs=5000 -seed=1 -max_len=8192
                   ${_level_tool_bundle_corpus} ${CMAKE_CURRENT_LIST_DIR}/level_tool_bundle_seeds)
  set_tests_properties(level_tool_bundle_fuzz_smoke PROPERTIES LABELS fuzz TIMEOUT 120)
endif()

# libFuzzer target over the resource-bank reader and its texture, text and
# font readers, the bank tool's dump, a baked font item and the texture bank.
# Built only with clang; a short smoke run is a test (new inputs go to a
# corpus folder in the build tree). The readers are compiled into the target
# (for coverage); what they call comes from the project's libraries.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND TARGET qelbrin_bank_core)
  add_executable(qelbrin_resource_banks_fuzz
    ${CMAKE_CURRENT_LIST_DIR}/resource_banks_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/src/render/resources/resource_banks.cpp
    ${CMAKE_SOURCE_DIR}/src/render/text/game_text.cpp
    ${CMAKE_SOURCE_DIR}/src/render/raster/texture_bank.cpp)
  target_include_directories(qelbrin_resource_banks_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(qelbrin_resource_banks_fuzz PRIVATE qelbrin_bank_core qelbrin_all)
  target_compile_options(qelbrin_resource_banks_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(qelbrin_resource_banks_fuzz PRIVATE -fsanitize=fuzzer)
  set(_resource_banks_corpus ${CMAKE_CURRENT_BINARY_DIR}/resource_banks_fuzz_corpus)
  file(MAKE_DIRECTORY ${_resource_banks_corpus})
  add_test(NAME resource_banks_fuzz_smoke
           COMMAND qelbrin_resource_banks_fuzz -runs=20000 -seed=1 -max_len=70000 -malloc_limit_mb=512
                   ${_resource_banks_corpus} ${CMAKE_CURRENT_LIST_DIR}/resource_banks_seeds)
  set_tests_properties(resource_banks_fuzz_smoke PROPERTIES LABELS fuzz TIMEOUT 180)
endif()

# libFuzzer target over the inventory's save-block reader, with a small
# catalogue it writes at start. Built only with clang; a short smoke run is a
# test (new inputs go to a corpus folder in the build tree). The inventory is
# compiled into the target (for coverage); what it calls comes from the
# project's libraries.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  file(GLOB _inventory_sources ${CMAKE_SOURCE_DIR}/src/script/gameplay/inventory*.cpp)
  add_executable(qelbrin_inventory_save_fuzz
    ${CMAKE_CURRENT_LIST_DIR}/inventory_save_fuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/fuzz_catalogue.cpp ${_inventory_sources})
  target_include_directories(qelbrin_inventory_save_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(qelbrin_inventory_save_fuzz PRIVATE qelbrin_all)
  target_compile_options(qelbrin_inventory_save_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(qelbrin_inventory_save_fuzz PRIVATE -fsanitize=fuzzer)
  set(_inventory_save_corpus ${CMAKE_CURRENT_BINARY_DIR}/inventory_save_fuzz_corpus)
  file(MAKE_DIRECTORY ${_inventory_save_corpus})
  add_test(NAME inventory_save_fuzz_smoke
           COMMAND qelbrin_inventory_save_fuzz -runs=5000 -seed=1 -max_len=800
                   ${_inventory_save_corpus} ${CMAKE_CURRENT_LIST_DIR}/inventory_save_seeds)
  set_tests_properties(inventory_save_fuzz_smoke PROPERTIES LABELS fuzz TIMEOUT 120)
endif()

# libFuzzer target over the reader of the inventory's backup record as the
# partner's inventory message carries it (1220 bytes), with the small
# catalogue of the save-block target. Built only with clang; a short smoke
# run is a test (new inputs go to a corpus folder in the build tree). The
# seeds are remade by make_inventory_record_seeds.py beside this file.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  file(GLOB _inventory_record_sources ${CMAKE_SOURCE_DIR}/src/script/gameplay/inventory*.cpp)
  add_executable(qelbrin_inventory_record_fuzz
    ${CMAKE_CURRENT_LIST_DIR}/inventory_record_fuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/fuzz_catalogue.cpp ${_inventory_record_sources})
  target_include_directories(qelbrin_inventory_record_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(qelbrin_inventory_record_fuzz PRIVATE qelbrin_all)
  target_compile_options(qelbrin_inventory_record_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(qelbrin_inventory_record_fuzz PRIVATE -fsanitize=fuzzer)
  set(_inventory_record_corpus ${CMAKE_CURRENT_BINARY_DIR}/inventory_record_fuzz_corpus)
  file(MAKE_DIRECTORY ${_inventory_record_corpus})
  add_test(NAME inventory_record_fuzz_smoke
           COMMAND qelbrin_inventory_record_fuzz -runs=5000 -seed=1 -max_len=1300
                   ${_inventory_record_corpus} ${CMAKE_CURRENT_LIST_DIR}/inventory_record_seeds)
  set_tests_properties(inventory_record_fuzz_smoke PROPERTIES LABELS fuzz TIMEOUT 120)
endif()

# libFuzzer target over what the resource stations receive from the other
# machine and read from level saves: fires, wells, lightning accumulators,
# item stack generators, interactive elements and broken elements. Built
# only with clang; a short smoke run is a test.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(qelbrin_resource_stations_fuzz
    ${CMAKE_CURRENT_LIST_DIR}/resource_stations_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/src/game/objects/resource_generator.cpp
    ${CMAKE_SOURCE_DIR}/src/game/objects/water_dynamic_generator.cpp
    ${CMAKE_SOURCE_DIR}/src/game/objects/lightning_accumulator.cpp
    ${CMAKE_SOURCE_DIR}/src/game/objects/item_stack_generator.cpp
    ${CMAKE_SOURCE_DIR}/src/game/objects/interactive_element.cpp
    ${CMAKE_SOURCE_DIR}/src/game/objects/broken_element.cpp)
  target_include_directories(qelbrin_resource_stations_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(qelbrin_resource_stations_fuzz PRIVATE qelbrin_all)
  target_compile_options(qelbrin_resource_stations_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(qelbrin_resource_stations_fuzz PRIVATE -fsanitize=fuzzer)
  set(_resource_stations_corpus ${CMAKE_CURRENT_BINARY_DIR}/resource_stations_fuzz_corpus)
  file(MAKE_DIRECTORY ${_resource_stations_corpus})
  add_test(NAME resource_stations_fuzz_smoke
           COMMAND qelbrin_resource_stations_fuzz -runs=5000 -seed=1 -max_len=256
                   ${_resource_stations_corpus} ${CMAKE_CURRENT_LIST_DIR}/resource_stations_seeds)
  set_tests_properties(resource_stations_fuzz_smoke PROPERTIES LABELS fuzz TIMEOUT 120)
endif()

# libFuzzer target over what the weather takes from the other machine and
# from saves: the state, fast-forward and lightning-strike messages and the
# 92-byte save record. Built only with clang; a short smoke run is a test.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(qelbrin_weather_messages_fuzz
    ${CMAKE_CURRENT_LIST_DIR}/weather_messages_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/src/fx/weather.cpp)
  target_include_directories(qelbrin_weather_messages_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(qelbrin_weather_messages_fuzz PRIVATE qelbrin_all)
  target_compile_options(qelbrin_weather_messages_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(qelbrin_weather_messages_fuzz PRIVATE -fsanitize=fuzzer)
  set(_weather_messages_corpus ${CMAKE_CURRENT_BINARY_DIR}/weather_messages_fuzz_corpus)
  file(MAKE_DIRECTORY ${_weather_messages_corpus})
  add_test(NAME weather_messages_fuzz_smoke
           COMMAND qelbrin_weather_messages_fuzz -runs=5000 -seed=1 -max_len=200
                   ${_weather_messages_corpus} ${CMAKE_CURRENT_LIST_DIR}/weather_messages_seeds)
  set_tests_properties(weather_messages_fuzz_smoke PROPERTIES LABELS fuzz TIMEOUT 120)
endif()

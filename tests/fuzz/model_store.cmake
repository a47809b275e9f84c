# libFuzzer target over the level model store's file readers. Built only with
# clang; a short smoke run is a test (new inputs go to a corpus folder in the
# build tree).
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(qelbrin_model_store_fuzz
    ${CMAKE_CURRENT_LIST_DIR}/model_store_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/src/scene/model/model_store_file.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/kept_blocks.cpp)
  target_include_directories(qelbrin_model_store_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(qelbrin_model_store_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(qelbrin_model_store_fuzz PRIVATE -fsanitize=fuzzer)
  set(_model_store_corpus ${CMAKE_CURRENT_BINARY_DIR}/model_store_fuzz_corpus)
  file(MAKE_DIRECTORY ${_model_store_corpus})
  add_test(NAME model_store_fuzz_smoke
           COMMAND qelbrin_model_store_fuzz -runs=5000 -seed=1 -max_len=4096 ${_model_store_corpus})
  set_tests_properties(model_store_fuzz_smoke PROPERTIES LABELS fuzz TIMEOUT 120)
endif()

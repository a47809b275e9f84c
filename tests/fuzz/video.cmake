# libFuzzer target over the video player's demux-and-decode path (FFmpeg's
# readers and decoders on the player's threads), seeded with the built test
# clips. Built only with clang; a short smoke run is a test.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND TARGET qelbrin_media)
  add_executable(qelbrin_video_fuzz ${CMAKE_CURRENT_LIST_DIR}/video_fuzz.cpp)
  target_include_directories(qelbrin_video_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(qelbrin_video_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(qelbrin_video_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_libraries(qelbrin_video_fuzz PRIVATE qelbrin_all)
  # Only the test clips are read: the rest of the data (and the tools that
  # make it) is not built for this target.
  if(TARGET qelbrin_videos)
    add_dependencies(qelbrin_video_fuzz qelbrin_videos)
  else()
    add_dependencies(qelbrin_video_fuzz qelbrin_data)
  endif()
  set(_video_corpus ${CMAKE_CURRENT_BINARY_DIR}/video_fuzz_corpus)
  file(MAKE_DIRECTORY ${_video_corpus})
  add_test(NAME video_fuzz_smoke
           COMMAND qelbrin_video_fuzz -runs=200 -seed=1 -max_len=65536 -rss_limit_mb=4096
                   ${_video_corpus} ${QELBRIN_DATA_DIR}/../test_videos)
  set_tests_properties(video_fuzz_smoke PROPERTIES LABELS fuzz TIMEOUT 240)
endif()

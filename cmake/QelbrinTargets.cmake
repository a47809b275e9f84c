# One static library per layout folder under src/. Sources are picked up by
# glob so that adding a file never needs an edit here. Each library names the
# layout libraries it uses (USES, short names: `render` for qelbrin_render),
# all of them below it in the layer order README's "Layout" states, and its
# third-party dependencies (DEPS). A lower layer reaches a higher one only
# through hooks the higher one installs; scripts/check-layers (a test) fails
# on an include that points up. The game and the tools link `qelbrin_all`,
# the top of the graph; each test executable links what its folder uses.

#   qelbrin_layout_library(NAME platform DIR platform USES ... DEPS ... EXCLUDE regex)
function(qelbrin_layout_library)
  cmake_parse_arguments(L "" "NAME;DIR;EXCLUDE" "USES;DEPS" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/src/${L_DIR}/*.cpp ${CMAKE_SOURCE_DIR}/src/${L_DIR}/*.c)
  if(L_EXCLUDE)
    list(FILTER _srcs EXCLUDE REGEX "${L_EXCLUDE}")
  endif()
  set(_target qelbrin_${L_NAME})
  list(TRANSFORM L_USES PREPEND qelbrin_)
  if(_srcs)
    add_library(${_target} STATIC ${_srcs})
    target_include_directories(${_target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${_target} PUBLIC ${L_USES} ${L_DEPS})
  else()
    add_library(${_target} INTERFACE)
    target_include_directories(${_target} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${_target} INTERFACE ${L_USES} ${L_DEPS})
  endif()
endfunction()

# `qelbrin_all`: the top layout library and, through what each library uses,
# every one below it; for the game and the tools.
function(qelbrin_all_libraries)
  add_library(qelbrin_all INTERFACE)
  target_link_libraries(qelbrin_all INTERFACE qelbrin_app)
  target_include_directories(qelbrin_all INTERFACE ${CMAKE_SOURCE_DIR}/src)
endfunction()

# Test executables for one folder under tests/: files ending in _gpu_test.cpp,
# _net_test.cpp and _audio_test.cpp get their own executables and CTest
# labels; every other *_test.cpp is a unit test.
function(qelbrin_folder_tests)
  # LONG and LONG_GPU: unit and GPU tests (full names) that run far longer
  # than the others; each gets its own CTest entry with a long timeout and a
  # high cost, so a fresh run starts it first instead of at the end.
  # SERIAL_NET: network tests (full names) that run two copies of the game
  # and time their meeting; each runs alone, with a longer timeout.
  # USES: the layout libraries (short names) the folder's tests use, with
  # what those use in turn; UNIT_USES, GPU_USES, NET_USES and AUDIO_USES add
  # to it for one kind of executable only.
  cmake_parse_arguments(T "" "NAME;DIR" "USES;UNIT_USES;GPU_USES;NET_USES;AUDIO_USES;DEPS;LONG;LONG_GPU;SERIAL_NET" ${ARGN})
  file(GLOB_RECURSE _all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${T_DIR}/*_test.cpp)
  set(_gpu ${_all})
  list(FILTER _gpu INCLUDE REGEX "_gpu_test\\.cpp$")
  set(_net ${_all})
  list(FILTER _net INCLUDE REGEX "_net_test\\.cpp$")
  set(_audio ${_all})
  list(FILTER _audio INCLUDE REGEX "_audio_test\\.cpp$")
  set(_unit ${_all})
  list(FILTER _unit EXCLUDE REGEX "_(gpu|net|audio)_test\\.cpp$")
  foreach(_kind unit gpu net audio)
    if(_${_kind})
      set(_exe qelbrin_${T_NAME}_${_kind}_tests)
      # Every test process runs with temporary user folders (one object,
      # compiled once for every test executable).
      if(NOT TARGET qelbrin_pinned_user_folders)
        add_library(qelbrin_pinned_user_folders OBJECT
                    ${CMAKE_SOURCE_DIR}/tests/support/environment/pinned_user_folders.cpp)
        target_include_directories(qelbrin_pinned_user_folders PRIVATE ${CMAKE_SOURCE_DIR}/src)
        target_link_libraries(qelbrin_pinned_user_folders PRIVATE GTest::gtest)
      endif()
      add_executable(${_exe} ${_${_kind}} $<TARGET_OBJECTS:qelbrin_pinned_user_folders>)
      string(TOUPPER ${_kind} _KIND)
      set(_uses ${T_USES} ${T_${_KIND}_USES})
      list(TRANSFORM _uses PREPEND qelbrin_)
      target_link_libraries(${_exe} PRIVATE qelbrin_test_support ${_uses} ${T_DEPS}
                            GTest::gtest GTest::gmock GTest::gtest_main)
      # Tests read the built data folder: keep it current.
      add_dependencies(${_exe} qelbrin_data)
      target_compile_definitions(${_exe} PRIVATE
        QELBRIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QELBRIN_DATA_DIR="${QELBRIN_DATA_DIR}")
      # Software GL draws on the test's own thread: llvmpipe's worker
      # threads, still winding down at exit, can crash the leak checker's
      # stop-the-world pass.
      set(_env "")
      if(_kind STREQUAL "gpu")
        # The leak checker's scan of thread-local storage can fault on what
        # the GL driver left there once unloaded: GPU tests skip that scan.
        set(_env ENVIRONMENT LP_NUM_THREADS=0 ENVIRONMENT_MODIFICATION LSAN_OPTIONS=string_append::use_tls=0)
      elseif(_kind STREQUAL "audio")
        # Sound and video tests measure what plays in real time: they run
        # alone, not beside a machine full of other tests.
        set(_env RUN_SERIAL TRUE)
      endif()
      set(_filter "")
      set(_long_tests "")
      if(_kind STREQUAL "unit")
        set(_long_tests ${T_LONG})
      elseif(_kind STREQUAL "gpu")
        set(_long_tests ${T_LONG_GPU})
      endif()
      set(_serial_tests "")
      if(_kind STREQUAL "net")
        set(_serial_tests ${T_SERIAL_NET})
      endif()
      if(_long_tests OR _serial_tests)
        set(_own ${_long_tests} ${_serial_tests})
        list(JOIN _own ":" _long)
        set(_filter TEST_FILTER "-${_long}")
        foreach(_test ${_long_tests})
          add_test(NAME ${_test} COMMAND ${_exe} --gtest_filter=${_test}
                   WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
          set_tests_properties(${_test} PROPERTIES LABELS ${_kind} TIMEOUT 2400 COST 100000 ${_env})
        endforeach()
        foreach(_test ${_serial_tests})
          add_test(NAME ${_test} COMMAND ${_exe} --gtest_filter=${_test}
                   WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
          set_tests_properties(${_test} PROPERTIES LABELS ${_kind} TIMEOUT 900 RUN_SERIAL TRUE ${_env})
        endforeach()
      endif()
      # A GPU test draws with the software renderer under the sanitizers,
      # often two whole game runs: a small, busy machine takes minutes.
      set(_timeout "")
      if(_kind STREQUAL "gpu")
        set(_timeout TIMEOUT 900)
      endif()
      gtest_discover_tests(${_exe}
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        PROPERTIES LABELS ${_kind} ${_env} ${_timeout}
        ${_filter}
        DISCOVERY_TIMEOUT 60)
    endif()
  endforeach()
endfunction()

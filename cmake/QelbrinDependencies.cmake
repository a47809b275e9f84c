# Third-party libraries, all from Debian packages (see scripts/install-deps).
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)

# Optional packages are looked up here once; a layout library that needs one
# links the imported target named below (PkgConfig::SDL2, PkgConfig::EPOXY, ...).
pkg_check_modules(SDL2 IMPORTED_TARGET sdl2)
pkg_check_modules(EPOXY IMPORTED_TARGET epoxy)
pkg_check_modules(LZO2 IMPORTED_TARGET lzo2)
pkg_check_modules(XERCESC IMPORTED_TARGET xerces-c)
pkg_check_modules(TINYXML IMPORTED_TARGET tinyxml)
pkg_check_modules(ENET IMPORTED_TARGET libenet)
pkg_check_modules(SQLITE3 IMPORTED_TARGET sqlite3)
pkg_check_modules(OPENAL IMPORTED_TARGET openal)
pkg_check_modules(SFML IMPORTED_TARGET sfml-audio sfml-system)
pkg_check_modules(FFMPEG IMPORTED_TARGET libavformat libavcodec libavutil libswscale libswresample)
# The game compiles against FFmpeg's headers only: media/ffmpeg_library.cpp
# opens the libraries at run time, with the first video. Linking them would
# load FFmpeg's whole dependency closure at every start.
if(FFMPEG_FOUND)
  add_library(qelbrin_ffmpeg_headers INTERFACE)
  target_include_directories(qelbrin_ffmpeg_headers SYSTEM INTERFACE ${FFMPEG_INCLUDE_DIRS})
  target_compile_options(qelbrin_ffmpeg_headers INTERFACE ${FFMPEG_CFLAGS_OTHER})
endif()
# The ffmpeg command makes the sample and test videos at build time (data/CMakeLists.txt).
find_program(QELBRIN_FFMPEG ffmpeg)
pkg_check_modules(BULLET IMPORTED_TARGET bullet)
# The physics code is written for Bullet's single-precision build (btScalar = float).
if(BULLET_FOUND)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_INCLUDES ${BULLET_INCLUDE_DIRS})
  set(CMAKE_REQUIRED_DEFINITIONS ${BULLET_CFLAGS_OTHER})
  check_cxx_source_compiles("#include <LinearMath/btScalar.h>
static_assert(sizeof(btScalar) == sizeof(float), \"double-precision Bullet\");
int main() { return 0; }" QELBRIN_BULLET_SINGLE_PRECISION)
  unset(CMAKE_REQUIRED_INCLUDES)
  unset(CMAKE_REQUIRED_DEFINITIONS)
  if(NOT QELBRIN_BULLET_SINGLE_PRECISION)
    message(FATAL_ERROR "Bullet from pkg-config 'bullet' is not its single-precision build (btScalar must be float)")
  endif()
endif()
pkg_check_modules(TOMLPLUSPLUS IMPORTED_TARGET tomlplusplus)
pkg_check_modules(ASSIMP IMPORTED_TARGET assimp)
# Lua 5.4: the script machine's peer in the benchmarks only.
pkg_check_modules(LUA54 IMPORTED_TARGET lua5.4)
pkg_check_modules(FREETYPE IMPORTED_TARGET freetype2)

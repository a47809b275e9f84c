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
pkg_check_modules(FFMPEG IMPORTED_TARGET libavformat libavcodec libavutil libswscale libswresample)
pkg_check_modules(BULLET IMPORTED_TARGET bullet)
pkg_check_modules(TOMLPLUSPLUS IMPORTED_TARGET tomlplusplus)
pkg_check_modules(ASSIMP IMPORTED_TARGET assimp)
pkg_check_modules(FREETYPE IMPORTED_TARGET freetype2)

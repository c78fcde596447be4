find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(JPEG REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(GTest REQUIRED)
set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL REQUIRED)

pkg_check_modules(MOZJS REQUIRED IMPORTED_TARGET mozjs-102)
pkg_check_modules(SDL REQUIRED IMPORTED_TARGET sdl)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
pkg_check_modules(VORBIS REQUIRED IMPORTED_TARGET vorbisfile vorbis ogg)
pkg_check_modules(VORBISENC REQUIRED IMPORTED_TARGET vorbisenc)
pkg_check_modules(ENET REQUIRED IMPORTED_TARGET libenet)
pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)

find_path(NVTT_INCLUDE_DIR nvtt/nvtt.h)
find_library(NVTT_LIBRARY nvtt)
if(NVTT_INCLUDE_DIR AND NVTT_LIBRARY)
  add_library(nvtt::nvtt UNKNOWN IMPORTED)
  set_target_properties(nvtt::nvtt PROPERTIES
    IMPORTED_LOCATION ${NVTT_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${NVTT_INCLUDE_DIR})
else()
  message(FATAL_ERROR "NVIDIA Texture Tools (libnvtt-dev) not found")
endif()

# The script engine's headers warn under -Wall -Wextra; keep them system headers.
get_target_property(_mozjs_inc PkgConfig::MOZJS INTERFACE_INCLUDE_DIRECTORIES)
set_target_properties(PkgConfig::MOZJS PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${_mozjs_inc}")

# Finds the third-party parts: libmpv and OpenGL from the system, SDL3 from the
# system or from the prefix that scripts/setup built, Dear ImGui compiled here
# from the source that scripts/setup unpacked.

set(ONDRIX_DEPS_DIR "${PROJECT_SOURCE_DIR}/.deps" CACHE PATH "Where scripts/setup links SDL3 and Dear ImGui")

if(WIN32)
  # scripts/build-windows-deps cross-builds SDL3 and libmpv into one prefix.
  set(ONDRIX_WIN64_PREFIX "${ONDRIX_DEPS_DIR}/win64")
  if(NOT EXISTS "${ONDRIX_WIN64_PREFIX}/lib/pkgconfig/mpv.pc")
    message(FATAL_ERROR "Windows libraries not found in ${ONDRIX_WIN64_PREFIX}: run scripts/build-windows")
  endif()
  get_filename_component(ONDRIX_WIN64_PREFIX "${ONDRIX_WIN64_PREFIX}" REALPATH)
  # A rebuilt prefix has a new folder: look its libraries up again instead of
  # keeping the paths cached from the old one.
  if(NOT ONDRIX_WIN64_PREFIX STREQUAL ONDRIX_WIN64_PREFIX_SEEN)
    unset(SDL3_DIR CACHE)
    get_cmake_property(cached CACHE_VARIABLES)
    list(FILTER cached INCLUDE REGEX "^(__pkg_config_checked_|pkgcfg_lib_|EXPAT_INCLUDE_DIR$|EXPAT_LIBRARY|ZLIB_INCLUDE_DIR$|ZLIB_LIBRARY)")
    foreach(name IN LISTS cached)
      unset(${name} CACHE)
    endforeach()
    set(ONDRIX_WIN64_PREFIX_SEEN "${ONDRIX_WIN64_PREFIX}" CACHE INTERNAL "The Windows prefix last configured with")
  endif()
  list(PREPEND CMAKE_PREFIX_PATH "${ONDRIX_WIN64_PREFIX}")
  set(ENV{PKG_CONFIG_LIBDIR} "${ONDRIX_WIN64_PREFIX}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
elseif(EXISTS "${ONDRIX_DEPS_DIR}/sdl3")
  list(PREPEND CMAKE_PREFIX_PATH "${ONDRIX_DEPS_DIR}/sdl3")
endif()
find_package(SDL3 REQUIRED CONFIG COMPONENTS SDL3-shared)

find_package(OpenGL REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(MPV REQUIRED IMPORTED_TARGET mpv)
find_package(Threads REQUIRED)
# The XMLTV reader of the programme guide (epg/xmltv*) parses with expat and
# inflates gzip with zlib: the system's, or the static ones of the Windows
# prefix (a host header that happened to be found first would not fit them).
find_package(EXPAT REQUIRED)
find_package(ZLIB REQUIRED)
if(WIN32)
  foreach(dir IN ITEMS "${EXPAT_INCLUDE_DIRS}" "${ZLIB_INCLUDE_DIRS}" "${EXPAT_LIBRARIES}" "${ZLIB_LIBRARIES}")
    string(FIND "${dir}" "${ONDRIX_WIN64_PREFIX}/" at)
    if(NOT at EQUAL 0)
      message(FATAL_ERROR "expat or zlib found outside the Windows prefix (${dir}): run scripts/build-windows")
    endif()
  endforeach()
endif()

set(IMGUI_DIR "${ONDRIX_DEPS_DIR}/imgui")
if(NOT EXISTS "${IMGUI_DIR}/imgui.h")
  message(FATAL_ERROR "Dear ImGui not found in ${IMGUI_DIR}: run scripts/setup first")
endif()
add_library(imgui STATIC
  "${IMGUI_DIR}/imgui.cpp"
  "${IMGUI_DIR}/imgui_draw.cpp"
  "${IMGUI_DIR}/imgui_tables.cpp"
  "${IMGUI_DIR}/imgui_widgets.cpp"
  "${IMGUI_DIR}/backends/imgui_impl_sdl3.cpp"
  "${IMGUI_DIR}/backends/imgui_impl_opengl3.cpp")
target_include_directories(imgui SYSTEM PUBLIC "${IMGUI_DIR}" "${IMGUI_DIR}/backends")
target_link_libraries(imgui PUBLIC SDL3::SDL3 OpenGL::GL ${CMAKE_DL_LIBS})
set_target_properties(imgui PROPERTIES POSITION_INDEPENDENT_CODE ON)

# biTStream's header-only DVB and MPEG table accessors: Debian's
# libbitstream-dev, or for the Windows build the headers of its source
# package, which scripts/build-windows unpacks into .deps/bitstream.
if(WIN32)
  set(BITSTREAM_INCLUDE_DIR "${ONDRIX_DEPS_DIR}/bitstream")
else()
  find_path(BITSTREAM_INCLUDE_DIR bitstream/mpeg/psi/psi.h)
endif()
if(NOT EXISTS "${BITSTREAM_INCLUDE_DIR}/bitstream/mpeg/psi/psi.h")
  message(FATAL_ERROR "biTStream's headers not found: run scripts/setup (or scripts/build-windows)")
endif()
add_library(bitstream INTERFACE)
target_include_directories(bitstream SYSTEM INTERFACE "${BITSTREAM_INCLUDE_DIR}")

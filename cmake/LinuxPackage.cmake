# The Linux install and the Debian package. `cmake --install` lays out
#   <prefix>/bin/ondrix-client
#   <prefix>/share/ondrix-client/fonts/   links to Debian's Noto fonts
#                                         (app/fonts.cpp finds them from the
#                                         executable's folder, so the paths
#                                         stay fixed)
#   <prefix>/share/applications/ondrix-client.desktop
#   <prefix>/share/icons/hicolor/scalable/apps/ondrix-client.svg
#   <prefix>/share/man/man1/ondrix-client.1.gz
#   <prefix>/share/doc/ondrix-client/     copyright, changelog.gz, licences
#   <prefix>/lib/<multiarch>/ondrix-client/libSDL3.so.0
#                                         only with the SDL3 of scripts/setup
# and `cpack` in the build folder (or the `package` target) packs the same tree
# under /usr as ondrix-client_VERSION_ARCH.deb, a package that lintian accepts.

set(ONDRIX_MAINTAINER "Ondrix Client developers <ondrix-client@ondrix.invalid>")
set(ONDRIX_DOC_DIR share/doc/ondrix-client)

# The changelog is Debian's format, so its newest entry must name this version.
file(STRINGS "${PROJECT_SOURCE_DIR}/packaging/changelog" ONDRIX_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT ONDRIX_CHANGELOG_TOP MATCHES "^ondrix-client \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog starts with '${ONDRIX_CHANGELOG_TOP}', not version ${PROJECT_VERSION}")
endif()

# Compressed as Debian wants them: the most, and with no time stamp.
set(ONDRIX_GZIPPED)
foreach(pair IN ITEMS "ondrix-client.1|ondrix-client.1.gz" "changelog|changelog.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 output)
  add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/packaging/${output}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/packaging"
    COMMAND gzip -9nc "${PROJECT_SOURCE_DIR}/packaging/${source}" > "${CMAKE_BINARY_DIR}/packaging/${output}"
    DEPENDS "${PROJECT_SOURCE_DIR}/packaging/${source}" VERBATIM)
  list(APPEND ONDRIX_GZIPPED "${CMAKE_BINARY_DIR}/packaging/${output}")
endforeach()
add_custom_target(ondrix_packaging_docs ALL DEPENDS ${ONDRIX_GZIPPED})

install(TARGETS ondrix-client RUNTIME DESTINATION bin)
install(FILES "${PROJECT_SOURCE_DIR}/packaging/ondrix-client.desktop" DESTINATION share/applications)
install(FILES "${PROJECT_SOURCE_DIR}/packaging/ondrix-client.svg" DESTINATION share/icons/hicolor/scalable/apps)
install(FILES "${CMAKE_BINARY_DIR}/packaging/ondrix-client.1.gz" DESTINATION share/man/man1)
install(FILES "${CMAKE_BINARY_DIR}/packaging/changelog.gz" DESTINATION ${ONDRIX_DOC_DIR})

# The fonts are Debian's own (fonts-noto-core, a dependency of the package):
# links where the program looks, not copies. Inside /usr the link is
# relative, as Debian wants; into any other prefix it names the system file,
# which a relative link from there would miss.
foreach(font IN LISTS ONDRIX_FONTS)
  install(CODE "
    set(dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/ondrix-client/fonts\")
    file(MAKE_DIRECTORY \"\${dir}\")
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\" AND \"${ONDRIX_FONT_SOURCE_DIR}\" MATCHES \"^/usr/share/\")
      file(RELATIVE_PATH target \"/usr/share/ondrix-client/fonts\" \"${ONDRIX_FONT_SOURCE_DIR}/${font}\")
    else()
      set(target \"${ONDRIX_FONT_SOURCE_DIR}/${font}\")
    endif()
    message(STATUS \"Installing: \${dir}/${font} -> \${target}\")
    file(CREATE_LINK \"\${target}\" \"\${dir}/${font}\" SYMBOLIC)
  ")
endforeach()

# Debian 12 has no SDL3, so the one scripts/setup built goes with the program
# into a private folder that the executable's RPATH names. A system SDL3 is
# left to the system and found by the package's dependencies.
get_target_property(ONDRIX_SDL3_CONFIGS SDL3::SDL3-shared IMPORTED_CONFIGURATIONS)
list(GET ONDRIX_SDL3_CONFIGS 0 ONDRIX_SDL3_CONFIG)
get_target_property(ONDRIX_SDL3_FILE SDL3::SDL3-shared IMPORTED_LOCATION_${ONDRIX_SDL3_CONFIG})
get_target_property(ONDRIX_SDL3_SONAME SDL3::SDL3-shared IMPORTED_SONAME_${ONDRIX_SDL3_CONFIG})
file(REAL_PATH "${ONDRIX_SDL3_FILE}" ONDRIX_SDL3_FILE)
set(ONDRIX_SDL3_BUNDLED OFF)
if(EXISTS "${ONDRIX_DEPS_DIR}/sdl3")
  file(REAL_PATH "${ONDRIX_DEPS_DIR}/sdl3" ONDRIX_SDL3_PREFIX)
  string(FIND "${ONDRIX_SDL3_FILE}" "${ONDRIX_SDL3_PREFIX}/" ONDRIX_SDL3_AT)
  if(ONDRIX_SDL3_AT EQUAL 0)
    set(ONDRIX_SDL3_BUNDLED ON)
  endif()
endif()
# A private library folder, under the multiarch one so that it is no folder
# the dynamic loader searches (and the package needs no ldconfig).
set(ONDRIX_PRIVATE_LIB_DIR lib/ondrix-client)
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(ONDRIX_PRIVATE_LIB_DIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/ondrix-client)
endif()
set(ONDRIX_COPYRIGHT_BUNDLED "")
if(ONDRIX_SDL3_BUNDLED)
  install(FILES "${ONDRIX_SDL3_FILE}" DESTINATION ${ONDRIX_PRIVATE_LIB_DIR} RENAME "${ONDRIX_SDL3_SONAME}")
  # Stripped like the executable: its debug symbols stay out of the package.
  find_program(ONDRIX_STRIP NAMES strip REQUIRED)
  install(CODE "execute_process(COMMAND \"${ONDRIX_STRIP}\" --strip-unneeded --remove-section=.comment --remove-section=.note
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${ONDRIX_PRIVATE_LIB_DIR}/${ONDRIX_SDL3_SONAME}\" COMMAND_ERROR_IS_FATAL ANY)")
  set_target_properties(ondrix-client PROPERTIES INSTALL_RPATH "$ORIGIN/../${ONDRIX_PRIVATE_LIB_DIR}")
  # scripts/setup unpacks Debian's source package beside the install prefix:
  # SDL's licence, and Debian's account of the licence of each of its files.
  set(sdl3_source "${ONDRIX_SDL3_PREFIX}/../src")
  if(NOT EXISTS "${sdl3_source}/LICENSE.txt" OR NOT EXISTS "${sdl3_source}/debian/copyright")
    message(FATAL_ERROR "the licence files of the bundled SDL3 are missing from ${sdl3_source}")
  endif()
  install(FILES "${sdl3_source}/LICENSE.txt" DESTINATION ${ONDRIX_DOC_DIR}/licenses/SDL3)
  install(FILES "${sdl3_source}/debian/copyright" DESTINATION ${ONDRIX_DOC_DIR}/licenses/SDL3 RENAME debian-copyright)
  file(STRINGS "${sdl3_source}/LICENSE.txt" sdl3_copyright REGEX "^Copyright" LIMIT_COUNT 1)
  string(REGEX REPLACE "^Copyright (\\(C\\) )?" "" sdl3_copyright "${sdl3_copyright}")
  set(ONDRIX_COPYRIGHT_BUNDLED "
Files: usr/${ONDRIX_PRIVATE_LIB_DIR}/${ONDRIX_SDL3_SONAME}
Copyright: ${sdl3_copyright}
License: Zlib
Comment: SDL3, built from Debian's libsdl3 source package. A few of its parts
 carry other free licences; Debian's copyright file of that source, which
 names the licence of every file, is
 /usr/${ONDRIX_DOC_DIR}/licenses/SDL3/debian-copyright.
")
  # SDL's licence text (the zlib licence) as a paragraph of the copyright file:
  # every line indented by one space, a blank line written as " .".
  file(READ "${sdl3_source}/LICENSE.txt" zlib_text)
  string(REGEX REPLACE "^Copyright[^\n]*\n" "" zlib_text "${zlib_text}")
  string(REGEX REPLACE "[ \t]+\n" "\n" zlib_text "${zlib_text}")
  string(REGEX REPLACE "^\n+" "" zlib_text "${zlib_text}")
  string(REGEX REPLACE "\n+$" "" zlib_text "${zlib_text}")
  string(REPLACE "\n\n" "\n.\n" zlib_text "${zlib_text}")
  string(REPLACE "\n" "\n " zlib_text " ${zlib_text}")
  set(ONDRIX_COPYRIGHT_LICENSES "
License: Zlib
${zlib_text}
")
endif()
configure_file("${PROJECT_SOURCE_DIR}/packaging/copyright.in" "${CMAKE_BINARY_DIR}/packaging/copyright" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/packaging/copyright" DESTINATION ${ONDRIX_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ondrix-client)
set(CPACK_PACKAGE_VENDOR "Ondrix")
set(CPACK_PACKAGE_CONTACT "${ONDRIX_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-window television client for an Ondrix channel server")
# Debian wants the long description in lines of under 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
  "Fetches the channel list of a channel server on the local network, asks it
to switch channel and plays each channel's stream full-window through
libmpv, with an overlay for the channel list.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_STRIP_FILES ON)
# libc, libstdc++, libmpv and libOpenGL come from dpkg-shlibdeps, which reads
# the libraries the executable and a bundled SDL3 link to (cpack lets it pass
# over the bundled SDL3, which no package describes). SDL3 opens its window
# system and GL libraries itself at run time, so those are named here: X11
# with GLX or EGL is what it needs, Wayland is used when present. A system
# SDL3's own package brings them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-core")
if(ONDRIX_SDL3_BUNDLED)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-core, libx11-6, libxext6, libxcursor1, libxfixes3, libxi6, libxrandr2, libxss1, libgl1, libegl1")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "libwayland-client0, libwayland-cursor0, libwayland-egl1, libxkbcommon0, libdecor-0-0")
endif()
include(CPack)

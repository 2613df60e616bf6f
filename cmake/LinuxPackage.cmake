# The Linux install and the Debian package. `cmake --install` lays out
#   <prefix>/bin/ondrix-client
#   <prefix>/share/ondrix-client/fonts/   the overlay fonts (app/fonts.cpp
#                                         finds them from the executable's
#                                         folder, so the paths stay fixed)
#   <prefix>/share/applications/ondrix-client.desktop
#   <prefix>/share/icons/hicolor/scalable/apps/ondrix-client.svg
#   <prefix>/lib/ondrix-client/libSDL3.so.0   only with the SDL3 of scripts/setup
# and `cpack` in the build folder (or the `package` target) packs the same tree
# under /usr as ondrix-client_VERSION_ARCH.deb.

install(TARGETS ondrix-client RUNTIME DESTINATION bin)
install(FILES ${ONDRIX_FONT_OUTPUTS} DESTINATION share/ondrix-client/fonts)
install(FILES "${PROJECT_SOURCE_DIR}/packaging/ondrix-client.desktop" DESTINATION share/applications)
install(FILES "${PROJECT_SOURCE_DIR}/packaging/ondrix-client.svg" DESTINATION share/icons/hicolor/scalable/apps)
install(FILES /usr/share/doc/fonts-noto-core/copyright DESTINATION share/doc/ondrix-client/licenses/noto-fonts)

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
if(ONDRIX_SDL3_BUNDLED)
  install(FILES "${ONDRIX_SDL3_FILE}" DESTINATION lib/ondrix-client RENAME "${ONDRIX_SDL3_SONAME}")
  set_target_properties(ondrix-client PROPERTIES INSTALL_RPATH "$ORIGIN/../lib/ondrix-client")
  # scripts/setup unpacks the source beside the install prefix.
  if(EXISTS "${ONDRIX_SDL3_PREFIX}/../src/LICENSE.txt")
    install(FILES "${ONDRIX_SDL3_PREFIX}/../src/LICENSE.txt" DESTINATION share/doc/ondrix-client/licenses/SDL3)
  endif()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ondrix-client)
set(CPACK_PACKAGE_VENDOR "Ondrix")
set(CPACK_PACKAGE_CONTACT "Ondrix Client developers <ondrix-client@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-window television client for an Ondrix channel server")
set(CPACK_PACKAGE_DESCRIPTION
  "Fetches the channel list of a channel server on the local network, asks it to switch channel and plays each channel's stream full-window through libmpv, with an overlay for the channel list.")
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
if(ONDRIX_SDL3_BUNDLED)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxcursor1, libxfixes3, libxi6, libxrandr2, libxss1, libgl1, libegl1")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "libwayland-client0, libwayland-cursor0, libwayland-egl1, libxkbcommon0, libdecor-0-0")
endif()
include(CPack)

# The Windows packages, both from one install tree: the executable (with its
# icon and version information), every DLL it needs, the overlay fonts, the
# licence texts of what it bundles and README.txt (the manual page as text).
#   `cpack` in the build folder writes ondrix-client-VERSION-win64.zip, one
#   folder that runs from anywhere;
#   the target ondrix_installer writes ondrix-client-VERSION-win64-setup.exe,
#   a per-user NSIS installer (packaging/windows/installer.nsi).

set(ONDRIX_DISPLAY_NAME "Ondrix Client")
set(ONDRIX_PUBLISHER "Ondrix")
set(ONDRIX_PACKAGE_BASE "ondrix-client-${PROJECT_VERSION}-win64")

# The icon, drawn at build time from the same SVG as the Linux desktop
# entry's, and the version resource that carries it.
enable_language(RC)
set(ONDRIX_ICON_FILE "${CMAKE_BINARY_DIR}/packaging/ondrix-client.ico")
add_custom_command(OUTPUT "${ONDRIX_ICON_FILE}"
  COMMAND "${PROJECT_SOURCE_DIR}/packaging/windows/make-icon" "${PROJECT_SOURCE_DIR}/packaging/ondrix-client.svg"
          "${ONDRIX_ICON_FILE}" "${CMAKE_BINARY_DIR}/packaging/icon"
  DEPENDS "${PROJECT_SOURCE_DIR}/packaging/ondrix-client.svg" "${PROJECT_SOURCE_DIR}/packaging/windows/make-icon"
  VERBATIM)
configure_file("${PROJECT_SOURCE_DIR}/packaging/windows/ondrix-client.rc.in"
  "${CMAKE_BINARY_DIR}/packaging/ondrix-client.rc" @ONLY)
target_sources(ondrix-client PRIVATE "${CMAKE_BINARY_DIR}/packaging/ondrix-client.rc")
set_source_files_properties("${CMAKE_BINARY_DIR}/packaging/ondrix-client.rc" PROPERTIES OBJECT_DEPENDS "${ONDRIX_ICON_FILE}")

set(ONDRIX_README "${CMAKE_BINARY_DIR}/packaging/README.txt")
add_custom_command(OUTPUT "${ONDRIX_README}"
  COMMAND "${PROJECT_SOURCE_DIR}/packaging/windows/make-readme" "${PROJECT_SOURCE_DIR}/packaging/ondrix-client.1"
          "${ONDRIX_README}"
  DEPENDS "${PROJECT_SOURCE_DIR}/packaging/ondrix-client.1" "${PROJECT_SOURCE_DIR}/packaging/windows/make-readme"
  VERBATIM)
add_custom_target(ondrix_readme ALL DEPENDS "${ONDRIX_README}")

install(TARGETS ondrix-client RUNTIME DESTINATION .)
file(GLOB ONDRIX_WIN64_DLLS "${ONDRIX_WIN64_PREFIX}/bin/*.dll")
install(FILES ${ONDRIX_WIN64_DLLS} DESTINATION .)
install(FILES ${ONDRIX_FONT_OUTPUTS} DESTINATION fonts)
install(FILES "${ONDRIX_README}" DESTINATION .)
install(DIRECTORY "${ONDRIX_WIN64_PREFIX}/licenses/" DESTINATION licenses)
install(FILES /usr/share/doc/fonts-noto-core/copyright DESTINATION licenses/noto-fonts)
# biTStream's inline functions are compiled into the client (MIT).
install(FILES "${BITSTREAM_INCLUDE_DIR}/bitstream/debian/copyright" DESTINATION licenses/bitstream)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ondrix-client)
set(CPACK_PACKAGE_FILE_NAME "${ONDRIX_PACKAGE_BASE}")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

# The installer takes the same install tree, staged in the build folder.
find_program(ONDRIX_MAKENSIS makensis)
if(ONDRIX_MAKENSIS)
  set(stage "${CMAKE_BINARY_DIR}/installer/stage")
  set(lists "${CMAKE_BINARY_DIR}/installer")
  set(ONDRIX_INSTALLER_FILE "${CMAKE_BINARY_DIR}/${ONDRIX_PACKAGE_BASE}-setup.exe")
  add_custom_target(ondrix_installer
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${stage}"
    COMMAND ${CMAKE_COMMAND} --install "${CMAKE_BINARY_DIR}" --prefix "${stage}" --strip
    COMMAND ${CMAKE_COMMAND} -DSTAGE_DIR=${stage} -DOUT_DIR=${lists} -P "${PROJECT_SOURCE_DIR}/cmake/NsisLists.cmake"
    COMMAND "${ONDRIX_MAKENSIS}" -V2 -WX "-DVERSION=${PROJECT_VERSION}" "-DPUBLISHER=${ONDRIX_PUBLISHER}"
            "-DLISTS_DIR=${lists}" "-DICON=${ONDRIX_ICON_FILE}" "-DOUT_FILE=${ONDRIX_INSTALLER_FILE}"
            "${PROJECT_SOURCE_DIR}/packaging/windows/installer.nsi"
    DEPENDS ondrix-client ondrix_readme "${ONDRIX_ICON_FILE}"
    BYPRODUCTS "${ONDRIX_INSTALLER_FILE}"
    COMMENT "Making ${ONDRIX_PACKAGE_BASE}-setup.exe"
    VERBATIM)
endif()

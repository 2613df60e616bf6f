# The Windows zip: the executable, every DLL it needs, the overlay fonts and
# the licence texts of what it bundles, in one folder that runs from anywhere.
# `cpack` in the build folder writes ondrix-client-win64.zip.

install(TARGETS ondrix-client RUNTIME DESTINATION .)
file(GLOB ONDRIX_WIN64_DLLS "${ONDRIX_WIN64_PREFIX}/bin/*.dll")
install(FILES ${ONDRIX_WIN64_DLLS} DESTINATION .)
install(FILES ${ONDRIX_FONT_OUTPUTS} DESTINATION fonts)
install(DIRECTORY "${ONDRIX_WIN64_PREFIX}/licenses/" DESTINATION licenses)
install(FILES /usr/share/doc/fonts-noto-core/copyright DESTINATION licenses/noto-fonts)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ondrix-client)
set(CPACK_PACKAGE_FILE_NAME ondrix-client-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

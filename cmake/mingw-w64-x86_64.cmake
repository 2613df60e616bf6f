# Cross-compiles for Windows x86-64 with Debian's mingw-w64, posix thread
# model (the C++ runtime's std::thread and friends need it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ONDRIX_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ONDRIX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ONDRIX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ONDRIX_MINGW_TRIPLE}-windres)

# Headers come only from the mingw sysroot or prefixes named by the project;
# libraries and packages may also sit in the cross prefix that pkg-config names
# (a library-only root mode hides libmpv's import library from pkg-config).
set(CMAKE_FIND_ROOT_PATH /usr/${ONDRIX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# 32-bit Windows (the release build); see mingw-w64.cmake.
set(UPGRADER_WINDOWS_TRIPLET i686-w64-mingw32)
set(UPGRADER_WINDOWS_PROCESSOR x86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

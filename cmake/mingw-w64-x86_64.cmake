# 64-bit Windows (the build that runs under wine64 here); see mingw-w64.cmake.
set(UPGRADER_WINDOWS_TRIPLET x86_64-w64-mingw32)
set(UPGRADER_WINDOWS_PROCESSOR AMD64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

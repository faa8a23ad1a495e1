# Cross-compiling for Windows with Debian's MinGW-w64 compilers, against the static Qt SDK that
# tools/windows-sdk prepares. Used through mingw-w64-i686.cmake or mingw-w64-x86_64.cmake, which
# set UPGRADER_WINDOWS_TRIPLET; UPGRADER_WINDOWS_SDK names the SDK folder (the one holding qt/).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${UPGRADER_WINDOWS_PROCESSOR})

# The posix thread model: the program uses std::mutex and std::condition_variable, which the
# win32 model of GCC 12 lacks. Qt was built with the same compilers.
set(CMAKE_C_COMPILER ${UPGRADER_WINDOWS_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${UPGRADER_WINDOWS_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${UPGRADER_WINDOWS_TRIPLET}-windres)

if(NOT UPGRADER_WINDOWS_SDK AND DEFINED ENV{UPGRADER_WINDOWS_SDK})
  set(UPGRADER_WINDOWS_SDK "$ENV{UPGRADER_WINDOWS_SDK}")
endif()
if(NOT UPGRADER_WINDOWS_SDK)
  message(FATAL_ERROR "Set UPGRADER_WINDOWS_SDK to the folder that tools/windows-sdk prepared")
endif()
# try_compile projects see the same SDK.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES UPGRADER_WINDOWS_SDK)

# The MinGW sysroot must be listed too: Qt's package files look up Windows libraries (mpr and
# the like) in it.
set(CMAKE_FIND_ROOT_PATH /usr/${UPGRADER_WINDOWS_TRIPLET} ${UPGRADER_WINDOWS_SDK}/qt)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

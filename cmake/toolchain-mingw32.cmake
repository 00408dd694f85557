# 32-bit Windows with MinGW-w64. The -posix compilers are required: the win32 thread model
# has no std::thread or std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

# Where scripts/deps-win32.sh left the cross-built dependencies.
if(NOT AU_WIN32_DEPS)
    if(DEFINED ENV{AUTOUPDATE_CACHE})
        set(AU_WIN32_DEPS "$ENV{AUTOUPDATE_CACHE}/deps-win32/current")
    else()
        set(AU_WIN32_DEPS "$ENV{HOME}/.cache/autoupdate/deps-win32/current")
    endif()
endif()
set(AU_WIN32_DEPS "${AU_WIN32_DEPS}" CACHE PATH "Prefix of the cross-built win32 dependencies")

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32 "${AU_WIN32_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No DLLs of the compiler's runtime next to the program.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest runs the Windows programs under Wine in the project's own prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh")

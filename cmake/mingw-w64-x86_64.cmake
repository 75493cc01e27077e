# Cross-builds the Windows (x86-64) programs with Debian's mingw-w64, posix thread model.
# Everything is linked statically, so an .exe runs with no DLL beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ks_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ks_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ks_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${ks_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ks_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Cross-building the Windows tool with Debian's MinGW-w64 (the POSIX thread
# model, so that std::thread works): cmake --preset windows, or
# -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake. The tests run under
# Wine where it is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(p21dedup_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${p21dedup_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${p21dedup_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${p21dedup_mingw}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${p21dedup_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# One .exe with nothing beside it: the C++ runtime, winpthreads and zlib
# linked in (zlib's static archive before its import library).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# The same for the C interface's DLL, which a Python wheel carries alone.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# A release build without its symbols: half the size.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
set(CMAKE_SHARED_LINKER_FLAGS_RELEASE_INIT "-s")
set(ZLIB_USE_STATIC_LIBS ON)
set(ZLIB_LIBRARY /usr/${p21dedup_mingw}/lib/libz.a)
find_program(p21dedup_wine NAMES wine wine64)
if(p21dedup_wine)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${p21dedup_wine})
endif()

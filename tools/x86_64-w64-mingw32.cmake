# Cross-compiling for 64-bit Windows with Debian's mingw-w64, the posix thread model
# (g++-mingw-w64-x86-64-posix): std::thread and std::mutex need it.
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=tools/x86_64-w64-mingw32.cmake -DVELUMARK_QT=OFF ...
# tools/windows-check.sh does this and runs the tests under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELUMARK_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELUMARK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELUMARK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VELUMARK_MINGW_TRIPLE}-windres)

# Libraries and headers only from the mingw-w64 tree, programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${VELUMARK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's runtime (libstdc++, libgcc, winpthread) goes into each .exe, so the programs
# start without the compiler's DLLs on their path, under wine as on Windows.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# The tests run through wine when it is there.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(VELUMARK_WINE wine)
  if(VELUMARK_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${VELUMARK_WINE})
  endif()
endif()

# Cross build for 32-bit Windows with Debian's mingw-w64 i686 compilers (the -posix variants, whose
# C++ runtime has std::mutex and std::thread).
#
# Doubles must round the same way as on our 64-bit Linux builds, where gcc and clang compute them
# in SSE2 registers. The i686 default is the x87 unit, which keeps intermediates in 80 bits and
# rounds them to 64 only when they are stored, so a table entry built from pow/sin/log could come
# out one step different after the truncation to an integer. -msse2 -mfpmath=sse puts every double
# operation in a 64-bit register (the top-level CMakeLists.txt also turns off fused multiply-add
# for every build).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(QUORV_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${QUORV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORV_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${QUORV_MINGW_TRIPLE}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${QUORV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

# The DLL and the programs carry their C++ runtime, libgcc, winpthread and zlib inside them, so
# they import nothing but Windows system libraries.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
set(ZLIB_USE_STATIC_LIBS ON)
set(ZLIB_LIBRARY /usr/${QUORV_MINGW_TRIPLE}/lib/libz.a CACHE FILEPATH "static zlib")

# Test programs run under wine, in the prefix tools/check-windows prepares.
find_program(QUORV_WINE wine)
if(QUORV_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORV_WINE})
endif()

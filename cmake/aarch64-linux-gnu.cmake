# Cross build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu
# (the aarch64 preset). The target's libraries come from
# scripts/aarch64-libs, which unpacks Debian's arm64 -dev packages into a
# folder of their own: BREVANDER_AARCH64_LIBS, the default being where that
# script puts them. The headers are the host's, which the cross compiler
# reads after its own (Debian ships the same headers for every
# architecture). Tests and test discovery run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

if(NOT BREVANDER_AARCH64_LIBS)
  if(DEFINED ENV{BREVANDER_AARCH64_LIBS})
    set(BREVANDER_AARCH64_LIBS $ENV{BREVANDER_AARCH64_LIBS})
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(BREVANDER_AARCH64_LIBS $ENV{XDG_CACHE_HOME}/brevander/aarch64-libs)
  else()
    set(BREVANDER_AARCH64_LIBS $ENV{HOME}/.cache/brevander/aarch64-libs)
  endif()
endif()
set(BREVANDER_AARCH64_LIBS ${BREVANDER_AARCH64_LIBS} CACHE PATH "Debian's arm64 libraries, unpacked")
# try_compile runs in a project of its own, which needs the setting too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BREVANDER_AARCH64_LIBS)

set(CMAKE_FIND_ROOT_PATH ${BREVANDER_AARCH64_LIBS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)

find_program(BREVANDER_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
if(BREVANDER_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${BREVANDER_QEMU_AARCH64})
endif()

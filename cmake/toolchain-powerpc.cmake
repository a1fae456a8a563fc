# Cross build for the blade's processor: 32-bit big-endian PowerPC Linux.
#   cmake -S . -B build-ppc -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-powerpc.cmake
# By default Debian's cross toolchain (g++-powerpc-linux-gnu), whose target
# libraries are in /usr/powerpc-linux-gnu. Another toolchain for the same
# processor: -DKORVA_CROSS_TRIPLE=<the prefix of its programs>; a sysroot
# (a distribution's staging tree): -DCMAKE_SYSROOT=DIR, passed to the compiler,
# or -DKORVA_CROSS_SYSROOT=DIR for a tree the compiler finds by itself. Built
# programs run on this machine under qemu-ppc with the target's libraries
# (tests, test discovery).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR powerpc)

# This file is read again for each compiler check, which sees only the
# variables listed here.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KORVA_CROSS_TRIPLE KORVA_CROSS_SYSROOT)
if(NOT KORVA_CROSS_TRIPLE)
  set(KORVA_CROSS_TRIPLE powerpc-linux-gnu)
endif()
if(NOT KORVA_CROSS_SYSROOT)
  if(CMAKE_SYSROOT)
    set(KORVA_CROSS_SYSROOT ${CMAKE_SYSROOT})
  else()
    set(KORVA_CROSS_SYSROOT /usr/${KORVA_CROSS_TRIPLE})
  endif()
endif()
set(KORVA_CROSS_TRIPLE ${KORVA_CROSS_TRIPLE} CACHE STRING "Prefix of the cross toolchain's programs")
set(KORVA_CROSS_SYSROOT ${KORVA_CROSS_SYSROOT} CACHE PATH "The target's libraries and headers")

set(CMAKE_C_COMPILER ${KORVA_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${KORVA_CROSS_TRIPLE}-g++)
set(CMAKE_OBJDUMP ${KORVA_CROSS_TRIPLE}-objdump CACHE FILEPATH "objdump for the target's files")

# Libraries and headers come from the target's tree only; programs from this machine.
set(CMAKE_FIND_ROOT_PATH ${KORVA_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(KORVA_QEMU_PPC qemu-ppc)
if(KORVA_QEMU_PPC)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVA_QEMU_PPC} -L ${KORVA_CROSS_SYSROOT})
endif()

# The blade's kernel runs with 4 KiB pages: align the segments to that, not to
# the linker's 64 KiB default, whose padding would take room of the program's
# file in flash (docs/startup.md, "What was removed").
set(KORVA_PPC_PAGES "-Wl,-z,max-page-size=0x1000 -Wl,-z,common-page-size=0x1000")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${KORVA_PPC_PAGES}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${KORVA_PPC_PAGES}")

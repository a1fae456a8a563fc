# Cross build for the blade's processor: 32-bit big-endian PowerPC Linux, with
# Debian's powerpc-linux-gnu toolchain. Built programs run on this machine
# under qemu-user with the target's libraries (tests, test discovery).
#   cmake -S . -B build-ppc -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-powerpc.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR powerpc)

set(KORVA_CROSS_TRIPLE powerpc-linux-gnu)
set(KORVA_CROSS_SYSROOT /usr/${KORVA_CROSS_TRIPLE})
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
  set(KORVA_TEST_WRAPPER "${KORVA_QEMU_PPC} -L ${KORVA_CROSS_SYSROOT}" CACHE STRING
    "Command that runs a built program (cross builds)")
endif()

# The blade's kernel runs with 4 KiB pages: align the segments to that, not to
# the linker's 64 KiB default, whose padding alone would take a quarter of the
# program's file in flash.
set(KORVA_PPC_PAGES "-Wl,-z,max-page-size=0x1000 -Wl,-z,common-page-size=0x1000")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${KORVA_PPC_PAGES}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${KORVA_PPC_PAGES}")

# SPDX-License-Identifier: BSD-2-Clause-Patent
# The module's real target: IA32 PE32 images with no runtime, built by clang
# for i686-unknown-windows-msvc and linked by lld-link.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET i686-unknown-windows-msvc)
set(CMAKE_CXX_COMPILER_TARGET i686-unknown-windows-msvc)
set(CMAKE_ASM_COMPILER clang)
set(CMAKE_ASM_FLAGS_INIT "--target=i686-unknown-windows-msvc")
# Nothing can be linked by the compiler driver for this target.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(FIV_FIRMWARE_ARCH IA32 CACHE STRING "The firmware images' architecture: IA32 or X64")

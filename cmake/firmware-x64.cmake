# SPDX-License-Identifier: BSD-2-Clause-Patent
# The module for X64 PEI: PE32+ images with no runtime, built by clang for
# x86_64-unknown-windows-msvc (the Microsoft x64 calling convention that
# EFIAPI names) and linked by lld-link.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET x86_64-unknown-windows-msvc)
set(CMAKE_CXX_COMPILER_TARGET x86_64-unknown-windows-msvc)
set(CMAKE_ASM_COMPILER clang)
set(CMAKE_ASM_FLAGS_INIT "--target=x86_64-unknown-windows-msvc")
# Nothing can be linked by the compiler driver for this target.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(FIV_FIRMWARE_ARCH X64 CACHE STRING "The firmware images' architecture: IA32 or X64")

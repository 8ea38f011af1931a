# SPDX-License-Identifier: BSD-2-Clause-Patent
# The EDK2 package a platform takes into its tree, assembled in the
# firmware build as build/firmware/FlashImageVerifyPkg/: the DEC and the
# headers for callers, the FDF lines and rule, and for each shipped build of
# the module its binary INF, dependency expression, and image and symbols
# for each PEI architecture (IA32/, X64/). The version comes from the
# project's one place (project() in CMakeLists.txt).
set(FIV_PACKAGE_DIR ${CMAKE_BINARY_DIR}/FlashImageVerifyPkg)

# The GUID a package header defines as `macro`, in the two forms the
# package's other files write it: as the header writes it (the DEC's form)
# in <out>_C, and in registry form (8-4-4-4-12 hex digits, the FDF's) in
# <out>_REGISTRY. The headers are the one place each value is written.
function(fiv_header_guid header macro out)
  file(READ ${CMAKE_SOURCE_DIR}/Package/Include/${header} text)
  string(REGEX MATCH "#define ${macro}[^{]*({[^}]*}[^}]*})" found "${text}")
  if(NOT found)
    message(FATAL_ERROR "Package/Include/${header} defines no GUID ${macro}")
  endif()
  set(value ${CMAKE_MATCH_1})
  string(REGEX MATCHALL "0x[0-9a-fA-F]+" numbers "${value}")
  set(widths 8 4 4 2 2 2 2 2 2 2 2)
  set(registry "")
  foreach(index RANGE 10)
    list(GET numbers ${index} number)
    list(GET widths ${index} width)
    string(SUBSTRING ${number} 2 -1 digits)
    string(TOUPPER ${digits} digits)
    string(LENGTH ${digits} length)
    while(length LESS width)
      string(PREPEND digits 0)
      math(EXPR length "${length} + 1")
    endwhile()
    if(index EQUAL 1 OR index EQUAL 2 OR index EQUAL 3 OR index EQUAL 5)
      string(APPEND registry "-")
    endif()
    string(APPEND registry ${digits})
  endforeach()
  set(${out}_C "${value}" PARENT_SCOPE)
  set(${out}_REGISTRY ${registry} PARENT_SCOPE)
endfunction()
fiv_header_guid(Ppi/FlashImageVerify.h FLASH_IMAGE_VERIFY_PPI_GUID FIV_PPI_GUID)
fiv_header_guid(Guid/FlashImageVerifyFiles.h IMAGE_SIGNING_KEY_FILE_GUID FIV_KEY_FILE_GUID)
fiv_header_guid(Guid/FlashImageVerifyFiles.h EXCLUDED_VOLUME_FILE_GUID FIV_EXCLUDED_VOLUME_GUID)

configure_file(${CMAKE_SOURCE_DIR}/Package/FlashImageVerifyPkg.dec.in
               ${FIV_PACKAGE_DIR}/FlashImageVerifyPkg.dec @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/Package/FlashImageVerify.fdf.inc.in
               ${FIV_PACKAGE_DIR}/FlashImageVerify.fdf.inc @ONLY)
foreach(file Include/Ppi/FlashImageVerify.h Include/Guid/FlashImageVerifyFiles.h
             BinaryPeimRule.fdf.inc)
  configure_file(${CMAKE_SOURCE_DIR}/Package/${file} ${FIV_PACKAGE_DIR}/${file} COPYONLY)
endforeach()

# name: the image's base name; guid: its INF's FILE_GUID (each build its
# own, as EDK2's package checks want); text: what the INF says the build is.
function(fiv_package_build name guid text)
  set(FIV_BUILD_NAME ${name})
  set(FIV_BUILD_GUID ${guid})
  set(FIV_BUILD_TEXT ${text})
  configure_file(${CMAKE_SOURCE_DIR}/Package/FlashImageVerifyPeim.inf.in
                 ${FIV_PACKAGE_DIR}/${name}.inf @ONLY)
  # The IA32 images from this build, the X64 ones from its X64 build.
  set(copied ${FIV_PACKAGE_DIR}/IA32/${name}.efi ${FIV_PACKAGE_DIR}/IA32/${name}.pdb
             ${FIV_PACKAGE_DIR}/X64/${name}.efi ${FIV_PACKAGE_DIR}/X64/${name}.pdb
             ${FIV_PACKAGE_DIR}/${name}.depex)
  add_custom_command(OUTPUT ${copied}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${FIV_PACKAGE_DIR}/IA32 ${FIV_PACKAGE_DIR}/X64
    COMMAND ${CMAKE_COMMAND} -E copy ${name}.efi ${name}.pdb ${FIV_PACKAGE_DIR}/IA32
    COMMAND ${CMAKE_COMMAND} -E copy ${FIV_X64_DIR}/${name}.efi ${FIV_X64_DIR}/${name}.pdb
            ${FIV_PACKAGE_DIR}/X64
    COMMAND ${CMAKE_COMMAND} -E copy FlashImageVerifyPeim.depex ${FIV_PACKAGE_DIR}/${name}.depex
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DEPENDS ${CMAKE_BINARY_DIR}/${name}.efi ${CMAKE_BINARY_DIR}/FlashImageVerifyPeim.depex
            ${FIV_X64_DIR}/${name}.efi
    VERBATIM)
  add_custom_target(${name}Package ALL DEPENDS ${copied})
  # The images are other targets' outputs: without this the package's own
  # rules would link them too, in a parallel build before their objects
  # exist.
  add_dependencies(${name}Package ${name} FlashImageVerifyPeimDepex FirmwareX64)
endfunction()

fiv_package_build(FlashImageVerifyPeim 6F2B1A3C-5D4E-4F60-8172-93A4B5C6D7E8
  "the default build (the image backed up in fresh pages, restored)")
fiv_package_build(FlashImageVerifyPeimInPlace F4F8A881-5D48-4D55-A3F4-9BCF532A2BF0
  "the build that never writes the caller's buffer (images in flash)")
fiv_package_build(FlashImageVerifyPeimReturningPages 99B3CB22-0563-44AD-A0E2-15E793BFB3D1
  "the default build, giving its backup pages back (PI 1.7 FreePages)")
fiv_package_build(FlashImageVerifyPeimDiagnostics 7792A006-7936-45FE-AAEA-9A2250961060
  "the default build, with diagnostics through ReportStatusCode")
fiv_package_build(FlashImageVerifyPeimLean A4B0A497-BD9D-4E8D-ADCD-4C4E9FDC037A
  "the lean build for memory-tight PEI (in place, no pages, one pool of records per call)")

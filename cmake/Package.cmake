# SPDX-License-Identifier: BSD-2-Clause-Patent
# The EDK2 package a platform takes into its tree, assembled in the
# firmware build as build/firmware/FlashImageVerifyPkg/: the DEC and the
# headers for callers, the FDF lines and rule, and for each shipped build of
# the module its binary INF, image, dependency expression and symbols. The
# version comes from the project's one place (project() in CMakeLists.txt).
set(FIV_PACKAGE_DIR ${CMAKE_BINARY_DIR}/FlashImageVerifyPkg)
configure_file(${CMAKE_SOURCE_DIR}/Package/FlashImageVerifyPkg.dec.in
               ${FIV_PACKAGE_DIR}/FlashImageVerifyPkg.dec @ONLY)
foreach(file Include/Ppi/FlashImageVerify.h Include/Guid/FlashImageVerifyFiles.h
             FlashImageVerify.fdf.inc BinaryPeimRule.fdf.inc)
  configure_file(${CMAKE_SOURCE_DIR}/Package/${file} ${FIV_PACKAGE_DIR}/${file} COPYONLY)
endforeach()

# name: the image's base name; text: what the INF says the build is.
function(fiv_package_build name text)
  set(FIV_BUILD_NAME ${name})
  set(FIV_BUILD_TEXT ${text})
  configure_file(${CMAKE_SOURCE_DIR}/Package/FlashImageVerifyPeim.inf.in
                 ${FIV_PACKAGE_DIR}/${name}.inf @ONLY)
  set(copied ${FIV_PACKAGE_DIR}/${name}.efi ${FIV_PACKAGE_DIR}/${name}.pdb
             ${FIV_PACKAGE_DIR}/${name}.depex)
  add_custom_command(OUTPUT ${copied}
    COMMAND ${CMAKE_COMMAND} -E copy ${name}.efi ${name}.pdb ${FIV_PACKAGE_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy FlashImageVerifyPeim.depex ${FIV_PACKAGE_DIR}/${name}.depex
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DEPENDS ${CMAKE_BINARY_DIR}/${name}.efi ${CMAKE_BINARY_DIR}/FlashImageVerifyPeim.depex
    VERBATIM)
  add_custom_target(${name}Package ALL DEPENDS ${copied})
  # The image is another target's output: without this the package's own
  # rules would link it too, in a parallel build before its objects exist.
  add_dependencies(${name}Package ${name} FlashImageVerifyPeimDepex)
endfunction()

fiv_package_build(FlashImageVerifyPeim
  "the default build (the image backed up in fresh pages, restored)")
fiv_package_build(FlashImageVerifyPeimInPlace
  "the build that never writes the caller's buffer (images in flash)")
fiv_package_build(FlashImageVerifyPeimReturningPages
  "the default build returning its backup pages (PI 1.7 FreePages)")
fiv_package_build(FlashImageVerifyPeimDiagnostics
  "the default build with diagnostics through ReportStatusCode")

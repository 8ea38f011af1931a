# SPDX-License-Identifier: BSD-2-Clause-Patent
# PE32 (IA32) or PE32+ (X64) images linked from the object files of module libraries (built
# with the firmware flags by fiv_module_library): the module's own image,
# and the PEIMs of the tests and benchmarks that run beside it in a real
# PEI core.
# /Brepro: the header's time stamp and the symbols' signature are hashes of
# the contents, not of the clock. /DEBUG with /PDBALTPATH: a CodeView entry
# in the debug directory naming the symbols file NAME.pdb (the PEI core of a
# DEBUG platform build prints it as the module's name), the file itself
# written beside the image. /VERSION: the release's major and minor version
# in the image's header.
# /MACHINE: X86 for the IA32 PE32 image (without SafeSEH tables, which
# firmware has no use for), X64 for the PE32+ one.
set(FIV_LINK_FLAGS /NODEFAULTLIB /SUBSYSTEM:EFI_BOOT_SERVICE_DRIVER /ALIGN:16 /FILEALIGN:16 /OPT:REF /OPT:ICF /DRIVER
    /BASE:0x10000 /DLL /Brepro /DEBUG
    /VERSION:${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
if(FIV_FIRMWARE_ARCH STREQUAL "X64")
  list(APPEND FIV_LINK_FLAGS /MACHINE:X64)
else()
  list(APPEND FIV_LINK_FLAGS /MACHINE:X86 /SAFESEH:NO)
endif()

# A PE32 image entered at `entry`, from the objects of the given libraries,
# written with its link map and symbols into the build directory's top.
function(fiv_pe32_image name entry)
  # The libraries, for the tools that read one image's objects
  # (Scripts/stack_depth.py).
  file(WRITE ${CMAKE_BINARY_DIR}/${name}.libraries "${ARGN}")
  set(objects)
  foreach(library ${ARGN})
    list(APPEND objects $<TARGET_OBJECTS:${library}>)
  endforeach()
  set(image ${CMAKE_BINARY_DIR}/${name}.efi)
  # Run in the build directory with every path relative to it, and the
  # symbols file's idea of that directory fixed: the symbols file, and with
  # it the signature the image carries, records no absolute path.
  add_custom_command(OUTPUT ${image} ${CMAKE_BINARY_DIR}/${name}.pdb
    COMMAND python3 ${CMAKE_SOURCE_DIR}/cmake/link-relative.py lld-link ${FIV_LINK_FLAGS}
            /ENTRY:${entry} /MAP:${name}.map /OUT:${name}.efi /PDB:${name}.pdb
            /PDBALTPATH:${name}.pdb /PDBSOURCEPATH:/build ${objects}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DEPENDS ${objects}
    COMMAND_EXPAND_LISTS VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${image})
  # The objects' file dependency alone does not order the libraries' builds
  # before the link in a parallel build.
  add_dependencies(${name} ${ARGN})
endfunction()

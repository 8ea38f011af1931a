# SPDX-License-Identifier: BSD-2-Clause-Patent
# IA32 PE32 images linked from the object files of module libraries (built
# with the firmware flags by fiv_module_library): the module's own image,
# and the PEIMs of the tests and benchmarks that run beside it in a real
# PEI core.
set(FIV_LINK_FLAGS /NODEFAULTLIB /SUBSYSTEM:EFI_BOOT_SERVICE_DRIVER /ALIGN:16 /FILEALIGN:16 /OPT:REF /OPT:ICF /DRIVER
    /BASE:0x10000 /DLL /MACHINE:X86 /SAFESEH:NO)

# A PE32 image entered at `entry`, from the objects of the given libraries,
# written with its link map into the build directory's top.
function(fiv_pe32_image name entry)
  set(objects)
  foreach(library ${ARGN})
    list(APPEND objects $<TARGET_OBJECTS:${library}>)
  endforeach()
  set(image ${CMAKE_BINARY_DIR}/${name}.efi)
  add_custom_command(OUTPUT ${image}
    COMMAND lld-link ${FIV_LINK_FLAGS} /ENTRY:${entry} /MAP:${CMAKE_BINARY_DIR}/${name}.map
            /OUT:${image} ${objects}
    DEPENDS ${objects}
    COMMAND_EXPAND_LISTS VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${image})
  # The objects' file dependency alone does not order the libraries' builds
  # before the link in a parallel build.
  add_dependencies(${name} ${ARGN})
endfunction()

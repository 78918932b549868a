# A faster linker where the system has one: mold (scripts/deps installs it on Debian), else lld;
# the compiler's default elsewhere. With the default linker, linking the sanitized test programs
# takes longer than compiling a changed source.
include(CheckLinkerFlag)
set(TIDELO_LINKER "" CACHE STRING "Linker for -fuse-ld= (empty: mold or lld when available)")
if(NOT TIDELO_LINKER AND NOT APPLE)
  foreach(candidate mold lld)
    check_linker_flag(CXX "-fuse-ld=${candidate}" TIDELO_HAVE_LD_${candidate})
    if(TIDELO_HAVE_LD_${candidate})
      set(TIDELO_LINKER ${candidate})
      break()
    endif()
  endforeach()
endif()
if(TIDELO_LINKER)
  message(STATUS "Linking with ${TIDELO_LINKER}")
  add_link_options(-fuse-ld=${TIDELO_LINKER})
endif()

# The programs as installed and packaged are hardened the way Debian builds its own: checked
# buffer functions, stack protection, read-only relocations bound at start, position-independent
# executables. Only for optimised builds (the C library's checks need optimisation, and the
# sanitizer builds have checks of their own). Binding every symbol at start costs the window a
# little of its start-up; that is the price of read-only relocations.
option(TIDELO_HARDEN "Harden optimised builds (fortify, stack protector, relro/bindnow, PIE)" ON)
if(TIDELO_HARDEN AND NOT TIDELO_SANITIZE AND NOT TIDELO_FUZZ AND NOT APPLE
   AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong -fstack-clash-protection
                      -fcf-protection)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  message(STATUS "Hardened build (fortify, stack protector, relro/bindnow, PIE)")
endif()

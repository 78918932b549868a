# The test build runs under ASan and UBSan. Flags go on every target of the tree so that
# the library, the tests and the executable agree on the instrumented allocator. The test preset
# compiles at -O0: both sanitizers work as well there, the tests wait on I/O far more than they
# compute, and -O1 cost nearly twice the compile time (33 s against 19 s of CPU for the chat
# provider).
if(TIDELO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  if(NOT APPLE)
    # Programs at a fixed address: an instrumented position-independent program carries millions
    # of relative relocations (every check site's static data points at its file name and types),
    # which the loader applies, page by page, at each start: half the CPU of starting a test
    # program, and the test run starts one per case. The code is still compiled -fPIC, as Qt wants.
    add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
  endif()
endif()

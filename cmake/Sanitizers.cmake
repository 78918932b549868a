# The test build runs under ASan and UBSan. Flags go on every target of the tree so that
# the library, the tests and the executable agree on the instrumented allocator.
if(TIDELO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

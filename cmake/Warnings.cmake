# Warnings for our own targets only; Qt's and QCoro's headers come in as system headers.
function(tidelo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
  if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # A unity source includes the .cpp files, and GCC then takes each one for a header, warning
    # that a coroutine frame holding a type from the file's anonymous namespace has linkage.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  if(TIDELO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

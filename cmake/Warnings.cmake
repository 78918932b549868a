# Warnings for our own targets only; Qt's and QCoro's headers come in as system headers.
function(tidelo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
  if(TIDELO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

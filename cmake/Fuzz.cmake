# The fuzz build: the whole tree gets libFuzzer's coverage hooks next to ASan and UBSan, so the
# fuzzer sees which branches of our readers an input reached; only the fuzz programs themselves
# link libFuzzer's driver (tests/fuzz). The test build does without: it replays the corpora with a
# plain main (tests/fuzz/replay_main.cpp).
if(TIDELO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TIDELO_FUZZ needs clang (CMAKE_CXX_COMPILER=clang++); use scripts/fuzz")
  endif()
  if(TIDELO_SANITIZE)
    message(FATAL_ERROR "TIDELO_FUZZ brings its own sanitizers; leave TIDELO_SANITIZE off")
  endif()
  # Without "function": clang 14 cannot emit coroutines that carry both its checks and the
  # fuzzer's coverage hooks ("Cannot represent a difference across sections").
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function
                      -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

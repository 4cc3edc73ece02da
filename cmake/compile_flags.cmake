# tavrino_options: the definitions, warnings and sanitizers every target of the project compiles
# with (the bottom layer links it, so everything above has it).
add_library(tavrino_options INTERFACE)
target_compile_definitions(tavrino_options INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_URL_CAST_FROM_STRING QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT QT_NO_KEYWORDS QT_NO_FOREACH QT_USE_QSTRINGBUILDER)
target_compile_options(tavrino_options INTERFACE
  -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Woverloaded-virtual -Wsuggest-override)
if(TAVRINO_WERROR)
  target_compile_options(tavrino_options INTERFACE -Werror)
endif()
if(TAVRINO_SANITIZE)
  target_compile_options(tavrino_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer)
  target_link_options(tavrino_options INTERFACE -fsanitize=address,undefined)
endif()
if(TAVRINO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TAVRINO_FUZZ needs clang++ (-DCMAKE_CXX_COMPILER=clang++-14)")
  endif()
  # The layers get coverage hooks only; the targets link libFuzzer itself. Any sanitizer report
  # ends the run. The function sanitizer breaks clang 14 on coroutines ("Cannot represent a
  # difference across sections"). The standard library's own bounds checks catch reads past a
  # string view's end, which ASan misses when a terminating zero follows.
  # Line tables are all a report needs.
  target_compile_options(tavrino_options INTERFACE -O1 -fno-omit-frame-pointer -gline-tables-only
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function -fno-sanitize-recover=all)
  target_compile_definitions(tavrino_options INTERFACE _GLIBCXX_ASSERTIONS)
  target_link_options(tavrino_options INTERFACE -fsanitize=address,undefined)
endif()

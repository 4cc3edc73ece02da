# Batches of files compiled as one (TAVRINO_UNITY, the test command's build): the third-party headers
# parse once a batch instead of once a file, which more than halves those files' compile time. The
# plain build (scripts/run.sh) still compiles every file alone, so each keeps including what it uses.
#
# In a batch one file's file-local names are in scope in the files after it: a call could quietly
# reach another file's file-local overload. scripts/unity_batches.py forms the batches and stops the
# configure when two files that can share a batch (one layer's, or tests that link the same
# libraries) define a file-local function of the same name; files whose other file-local names
# (types, constants) meet go to different batches, and a file that brings a namespace's names into
# the rest of the file comes last in its batch.

find_package(Python3 REQUIRED COMPONENTS Interpreter)

# tavrino_form_batches(<out> ROOT <dir> SIZE <n> [TESTS] FILES <file>...): <out> gets one entry per
# batch, its files relative to <dir> separated by spaces.
function(tavrino_form_batches out)
  cmake_parse_arguments(FORM "TESTS" "ROOT;SIZE" "FILES" ${ARGN})
  set(flags)
  if(FORM_TESTS)
    set(flags --tests)
  endif()
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/unity_batches.py batches
      --root ${FORM_ROOT} --size ${FORM_SIZE} ${flags} ${FORM_FILES}
    OUTPUT_VARIABLE lines ERROR_VARIABLE problems RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(SEND_ERROR "The batched build would change what a call binds to:\n${problems}")
  endif()
  string(STRIP "${lines}" lines)
  string(REPLACE "\n" ";" lines "${lines}")
  set(${out} ${lines} PARENT_SCOPE)
endfunction()

# tavrino_add_batch(<target> <name> <content>) compiles <content> into <target> as unity/<name>.cpp.
# A batch includes its files by their path under an include folder, not by an absolute path (as
# CMake's own batches do), so a clone in another folder reuses the cached batches too.
function(tavrino_add_batch target name content)
  set(unity ${PROJECT_BINARY_DIR}/unity/${name}.cpp)
  file(CONFIGURE OUTPUT ${unity} CONTENT "${content}")
  target_sources(${target} PRIVATE ${unity})
  # g++ takes a batched file for a header and warns that a coroutine frame holds a file-local type.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# A layer's batches include its files by their path under the layer's include folder.
function(tavrino_use_unity target)
  if(NOT TAVRINO_UNITY)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  tavrino_form_batches(batches ROOT ${PROJECT_SOURCE_DIR}/src SIZE 8 FILES ${sources})
  set_source_files_properties(${sources} PROPERTIES HEADER_FILE_ONLY ON)
  set(index 0)
  foreach(batch IN LISTS batches)
    string(REPLACE " " ";" files "${batch}")
    set(content)
    foreach(file IN LISTS files)
      string(APPEND content "#include \"${file}\"\n")
    endforeach()
    tavrino_add_batch(${target} ${target}_${index} "${content}")
    math(EXPR index "${index} + 1")
  endforeach()
endfunction()

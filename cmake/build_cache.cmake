# Compiles and links that repeat cost little: ccache shared between clones in any folder, and the
# gold linker for the hundred-odd test programs. Included from the top CMakeLists.txt.

# ccache keyed on paths relative to the source root and not on the working directory, so a clone
# in another folder (CI's) hits what this one cached despite -g. The sloppiness lets compiles that
# use the precompiled header be cached; the inode cache hashes that large header once, not once
# per compile; depend mode takes the includes from the compiler's -MD output instead of running
# the preprocessor again on a miss. A compile that uses the precompiled header is keyed on its
# checksum file (see tavrino_pch_checksum).
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=true
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    CCACHE_INODECACHE=true CCACHE_DEPEND=true CCACHE_PCH_EXTSUM=true ${CCACHE_PROGRAM})
endif()

# gold links the hundred-odd test programs two to three times as fast as the default linker. Not
# for clang's fuzz build: gold warns about every sanitizer helper clang's runtime keeps local.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=gold TAVRINO_LINKER_GOLD)
if(TAVRINO_LINKER_GOLD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_link_options(-fuse-ld=gold)
endif()

# Qt's test library defines each test's absolute source and build folders in its compile. No test
# finds files through them, and as absolute paths they kept a clone in another folder from reusing
# a single test object from the cache. Called once Qt is found.
function(tavrino_cacheable_qttest)
  get_target_property(definitions Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
  list(FILTER definitions EXCLUDE REGEX "^QT_TESTCASE_")
  set_property(TARGET Qt6::Test PROPERTY INTERFACE_COMPILE_DEFINITIONS ${definitions})
endfunction()

# tavrino_layer(<name> <below> DIRS <folders under src> [EXTRA <sources>]): one library of a layer.
# A layer sees only its own headers and those below it (each exposes its folders through links
# under the build tree), so an include that runs up fails to build.
function(tavrino_layer name below)
  cmake_parse_arguments(LAYER "" "" "DIRS;EXTRA" ${ARGN})
  set(root ${PROJECT_BINARY_DIR}/layers/${name})
  set(globs)
  foreach(dir IN LISTS LAYER_DIRS)
    get_filename_component(parent ${root}/${dir} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    if(NOT EXISTS ${root}/${dir})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${dir} ${root}/${dir} SYMBOLIC)
    endif()
    list(APPEND globs src/${dir}/*.cpp src/${dir}/*.h)
  endforeach()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${globs})
  if(TAVRINO_SHARED_LAYERS)
    add_library(${name} SHARED ${sources} ${LAYER_EXTRA})
    # Nothing exports by macro; without <name>_EXPORTS the layers can share one precompiled header.
    set_target_properties(${name} PROPERTIES DEFINE_SYMBOL "")
  else()
    add_library(${name} STATIC ${sources} ${LAYER_EXTRA})
  endif()
  target_include_directories(${name} PUBLIC ${root})
  target_link_libraries(${name} PUBLIC ${below})
  tavrino_use_pch(${name} LIBRARY)
  tavrino_use_unity(${name})
endfunction()


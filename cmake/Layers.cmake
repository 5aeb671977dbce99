# Include roots per library. Every library sees the headers of the libraries
# it links and nothing else: its root holds symbolic links to its own
# headers only, so an include across a layer's line (core/ including ui/, a
# front end, or the toolkit) fails the build instead of compiling quietly.
#
#   qb_layer_root(target path...)   paths relative to the source tree, such as
#                                   platform/serial.h platform/serial core
function(qb_layer_root target)
  set(root "${CMAKE_BINARY_DIR}/layers/${target}")
  foreach(path ${ARGN})
    get_filename_component(parent "${root}/${path}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    if(NOT EXISTS "${root}/${path}")
      file(CREATE_LINK "${CMAKE_CURRENT_SOURCE_DIR}/${path}" "${root}/${path}" SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC "${root}")
endfunction()

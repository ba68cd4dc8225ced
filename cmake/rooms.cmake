# Each room of the tool is one library target, and its headers are reached as
# "<room>/<file>.h" only by targets that link it: the room's target puts on
# the include path a folder of the build that holds nothing but a link, named
# after the room, to the room's sources. A room that includes a header of a
# room it does not link fails to build, so the target links are the rules of
# what may use what.
function(qmx42r_room_headers target)
  get_filename_component(room "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  set(root "${PROJECT_BINARY_DIR}/rooms/${room}")
  if(NOT IS_SYMLINK "${root}/${room}")
    file(MAKE_DIRECTORY "${root}")
    file(CREATE_LINK "${CMAKE_CURRENT_SOURCE_DIR}" "${root}/${room}" SYMBOLIC RESULT failed)
    if(failed)
      message(FATAL_ERROR "The room ${room} needs a symbolic link in the build folder (${root}/${room}): ${failed}")
    endif()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE "${root}")
  else()
    target_include_directories(${target} PUBLIC "${root}")
  endif()
endfunction()

# The shipped skin folder, drawn by resources/skin/make_skin.py into
# ${LUMIVEX_SKIN_DIR}. lumivex_ship_skin(target) puts a copy beside a
# program, where the program looks for its "Skin" folder.
set(LUMIVEX_SKIN_DIR ${CMAKE_BINARY_DIR}/Skin)
set(_skin_src ${CMAKE_SOURCE_DIR}/resources/skin)
add_custom_command(OUTPUT ${LUMIVEX_SKIN_DIR}/SkinInfo.ini
  COMMAND /usr/bin/python3 ${_skin_src}/make_skin.py ${LUMIVEX_SKIN_DIR}
  DEPENDS ${_skin_src}/make_skin.py ${_skin_src}/skin_table.py
  COMMENT "Drawing the skin")
add_custom_target(lumivex_skin ALL DEPENDS ${LUMIVEX_SKIN_DIR}/SkinInfo.ini)

# Programs of one folder share one copy, made by one step: copies of the
# same files run side by side by a parallel build got in each other's way.
function(lumivex_ship_skin target)
  if(NOT TARGET ${target})
    return()  # a program of the other configuration
  endif()
  string(MD5 _dir_id ${CMAKE_CURRENT_BINARY_DIR})
  set(_copy skin_copy_${_dir_id})
  if(NOT TARGET ${_copy})
    set(_stamp ${CMAKE_CURRENT_BINARY_DIR}/skin_copy.stamp)
    add_custom_command(OUTPUT ${_stamp}
      COMMAND ${CMAKE_COMMAND} -E copy_directory ${LUMIVEX_SKIN_DIR} ${CMAKE_CURRENT_BINARY_DIR}/Skin
      COMMAND ${CMAKE_COMMAND} -E touch ${_stamp}
      DEPENDS ${LUMIVEX_SKIN_DIR}/SkinInfo.ini lumivex_skin)
    add_custom_target(${_copy} DEPENDS ${_stamp})
  endif()
  add_dependencies(${target} ${_copy})
endfunction()

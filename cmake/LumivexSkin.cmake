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

function(lumivex_ship_skin target)
  if(NOT TARGET ${target})
    return()  # a program of the other configuration
  endif()
  add_dependencies(${target} lumivex_skin)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${LUMIVEX_SKIN_DIR} $<TARGET_FILE_DIR:${target}>/Skin)
endfunction()

# The Winelib DLLs of the tests (tests/support/winelib), Windows build only.
# They are ELF code, built by winegcc against Debian's 32-bit libraries;
# Wine loads a Winelib DLL that it finds under a DLL's own name on the
# search path, so the Windows test programs load them like any DLL:
#   xvidcore.dll    xvid_global and xvid_decore forwarded to Debian's
#                   libxvidcore: MPEG-4 through the same run-time loading as
#                   a user's Xvid installation;
#   unix_shell.dll  UnixShellRun, a Unix shell command with its output and
#                   status (tests/support/unix_shell.h), which Wine does not
#                   give a Windows program.
#
# lumivex_test_dlls_beside(target): puts both beside the target's program.
# The release ships neither.
if(NOT LUMIVEX_WINE)
  return()
endif()

find_program(LUMIVEX_WINEGCC winegcc REQUIRED)
set(_src ${CMAKE_SOURCE_DIR}/tests/support/winelib)
set(_out ${CMAKE_BINARY_DIR}/test_dlls)
set(LUMIVEX_TEST_DLLS ${_out}/xvidcore.dll ${_out}/unix_shell.dll)
# winegcc -o X.dll writes X.dll.so; it is used under the DLL's own name.
add_custom_command(OUTPUT ${_out}/xvidcore.dll
  COMMAND ${LUMIVEX_WINEGCC} -m32 -shared -O2 -Wall -I${LUMIVEX_XVID_INCLUDE} -o ${_out}/xvidcore.dll
          ${_src}/xvidcore_forward.c ${_src}/xvidcore.spec -lxvidcore
  COMMAND ${CMAKE_COMMAND} -E rename ${_out}/xvidcore.dll.so ${_out}/xvidcore.dll
  DEPENDS ${_src}/xvidcore_forward.c ${_src}/xvidcore.spec
  COMMENT "Test DLL xvidcore.dll (Winelib, over Debian's libxvidcore)")
add_custom_command(OUTPUT ${_out}/unix_shell.dll
  COMMAND ${LUMIVEX_WINEGCC} -m32 -shared -O2 -Wall -o ${_out}/unix_shell.dll
          ${_src}/unix_shell.c ${_src}/unix_shell.spec
  COMMAND ${CMAKE_COMMAND} -E rename ${_out}/unix_shell.dll.so ${_out}/unix_shell.dll
  DEPENDS ${_src}/unix_shell.c ${_src}/unix_shell.spec
  COMMENT "Test DLL unix_shell.dll (Winelib)")
add_custom_target(lumivex_test_dlls DEPENDS ${LUMIVEX_TEST_DLLS})

# One copy per build folder (every program of a folder is written there).
function(lumivex_test_dlls_beside target)
  string(MAKE_C_IDENTIFIER "test_dlls_${CMAKE_CURRENT_BINARY_DIR}" copy)
  if(NOT TARGET ${copy})
    set(copies)
    foreach(dll ${LUMIVEX_TEST_DLLS})
      get_filename_component(name ${dll} NAME)
      list(APPEND copies ${CMAKE_CURRENT_BINARY_DIR}/${name})
    endforeach()
    add_custom_command(OUTPUT ${copies}
      COMMAND ${CMAKE_COMMAND} -E copy ${LUMIVEX_TEST_DLLS} ${CMAKE_CURRENT_BINARY_DIR}
      DEPENDS ${LUMIVEX_TEST_DLLS} lumivex_test_dlls)
    add_custom_target(${copy} DEPENDS ${copies})
  endif()
  add_dependencies(${target} ${copy})
endfunction()

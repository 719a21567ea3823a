# The release: `cmake --build --preset windows --target release` writes
# build/windows/release/Lumivex-<version>.zip, holding one folder with the
# programs that exist (Lumivex.exe, ZarvoIPUtility.exe; stripped), the skin
# folder, the four language files and README.txt for Windows users. The test
# copy of xvidcore.dll is not shipped: a user's Xvid installation provides it.
if(NOT LUMIVEX_WINE)
  return()
endif()

set(_name Lumivex-${PROJECT_VERSION})
set(_out ${CMAKE_BINARY_DIR}/release)
set(_dir ${_out}/${_name})
file(GLOB _lang_files ${CMAKE_SOURCE_DIR}/resources/Lumivexlang_*.ini)
configure_file(${CMAKE_SOURCE_DIR}/cmake/release_readme.txt.in ${CMAKE_BINARY_DIR}/generated/release_readme.txt @ONLY
               NEWLINE_STYLE CRLF)

set(_copy_programs)
set(LUMIVEX_RELEASE_PROGRAMS)
foreach(p Lumivex ZarvoIPUtility)
  if(TARGET ${p})
    list(APPEND LUMIVEX_RELEASE_PROGRAMS ${p})
    list(APPEND _copy_programs
      COMMAND ${CMAKE_STRIP} -o ${_dir}/$<TARGET_FILE_NAME:${p}> $<TARGET_FILE:${p}>)
  endif()
endforeach()

add_custom_target(release
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${_dir} ${_out}/${_name}.zip
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
  ${_copy_programs}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${LUMIVEX_SKIN_DIR} ${_dir}/Skin
  COMMAND ${CMAKE_COMMAND} -E copy ${_lang_files} ${_dir}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/generated/release_readme.txt ${_dir}/README.txt
  COMMAND ${CMAKE_COMMAND} -E chdir ${_out} ${CMAKE_COMMAND} -E tar cf ${_name}.zip --format=zip ${_name}
  COMMAND ${CMAKE_COMMAND} -E echo "release: ${_out}/${_name}.zip"
  DEPENDS lumivex_skin ${LUMIVEX_RELEASE_PROGRAMS}
  VERBATIM)

lumivex_script_test(NAME release_zip TIMEOUT 300
  COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/windows_build/release_check.py ${CMAKE_BINARY_DIR}
          ${PROJECT_VERSION} ${LUMIVEX_RELEASE_PROGRAMS})

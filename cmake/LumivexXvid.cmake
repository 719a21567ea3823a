# xvidcore, the MPEG-4 Part 2 decoder behind decoders/frontend.
#
# lumivex_xvid (interface target, linked by the codec front end):
#   native build:  Debian's libxvidcore, linked.
#   Windows build: only the declarations of Debian's xvid.h (libxvidcore-dev);
#                  the program loads "xvidcore.dll" at run time. The header is
#                  copied into the build folder, because the cross compiler
#                  must not see the rest of /usr/include.
add_library(lumivex_xvid INTERFACE)
if(NOT LUMIVEX_WINE)
  target_link_libraries(lumivex_xvid INTERFACE xvidcore)
  return()
endif()

find_file(LUMIVEX_XVID_H xvid.h PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT LUMIVEX_XVID_H)
  message(FATAL_ERROR "xvid.h not found: install libxvidcore-dev (scripts/setup.sh)")
endif()
set(LUMIVEX_XVID_INCLUDE ${CMAKE_BINARY_DIR}/generated/xvid)
configure_file(${LUMIVEX_XVID_H} ${LUMIVEX_XVID_INCLUDE}/xvid.h COPYONLY)
target_include_directories(lumivex_xvid SYSTEM INTERFACE ${LUMIVEX_XVID_INCLUDE})

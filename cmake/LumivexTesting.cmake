# Test and tool helpers shared by every folder.
#
# lumivex_test(NAME n SOURCES s... [LIBS l...] [WINE_ONLY] [NATIVE_ONLY]
#              [NETNS] [NO_ROOT_DRIVE] [TIMEOUT s] [ARGS a...] [LABELS l...])
#   A GoogleTest executable registered with ctest. In the Windows build it is
#   a PE32 console program run under tests/harness/winerun (private prefix,
#   wineserver, Xvfb); NETNS puts it (and its wineserver) into a fresh network
#   namespace; NO_ROOT_DRIVE removes the prefix's Z: drive (which maps "/"),
#   for code that enumerates or writes to drives.
# lumivex_script_test(NAME n COMMAND c... [NETNS] [WINE] [TIMEOUT s] [LABELS l...]
#                     [SCREEN WxH] [VIRTUAL_DESKTOP])
#   Any command (a Python test, a GUI driver). WINE gives it a prefix, a
#   wineserver and a display through winerun --exec; SCREEN sets the
#   display's size, VIRTUAL_DESKTOP a Wine virtual desktop of it (where the
#   display mode can be changed).
enable_testing()
set(LUMIVEX_HARNESS ${CMAKE_SOURCE_DIR}/tests/harness)

if(LUMIVEX_WINE)
  set(_gt /usr/src/googletest/googletest)
  add_library(lv_gtest STATIC ${_gt}/src/gtest-all.cc)
  add_library(lv_gtest_main STATIC ${_gt}/src/gtest_main.cc)
  foreach(t lv_gtest lv_gtest_main)
    target_include_directories(${t} SYSTEM PUBLIC ${_gt}/include)
    target_include_directories(${t} PRIVATE ${_gt})
    target_compile_options(${t} PRIVATE -w)
  endforeach()
  target_link_libraries(lv_gtest_main PUBLIC lv_gtest)
  add_library(GTest::gtest ALIAS lv_gtest)
  add_library(GTest::gtest_main ALIAS lv_gtest_main)
  # Every later target of the Windows build sees Winsock and windows.h first.
  add_compile_options(-include ${CMAKE_SOURCE_DIR}/cmake/win32_prelude.h)
  set(LUMIVEX_WIN32_LIBS ws2_32 user32 gdi32 kernel32 advapi32 winmm ddraw comctl32 comdlg32 shell32 iphlpapi ole32 uuid)
else()
  find_package(GTest REQUIRED)
  find_package(Threads REQUIRED)
  if(LUMIVEX_BENCH)
    find_package(benchmark QUIET)
  endif()
endif()

function(lumivex_test)
  cmake_parse_arguments(T "WINE_ONLY;NATIVE_ONLY;NETNS;NO_ROOT_DRIVE" "NAME;TIMEOUT" "SOURCES;LIBS;ARGS;LABELS" ${ARGN})
  if((T_WINE_ONLY AND NOT LUMIVEX_WINE) OR (T_NATIVE_ONLY AND LUMIVEX_WINE))
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest_main)
  if(LUMIVEX_WINE)
    target_link_libraries(${T_NAME} PRIVATE ${LUMIVEX_WIN32_LIBS})
    lumivex_test_dlls_beside(${T_NAME})
    set(cmd ${LUMIVEX_HARNESS}/winerun --timeout ${T_TIMEOUT})
    if(T_NETNS)
      list(APPEND cmd --netns)
    endif()
    if(T_NO_ROOT_DRIVE)
      list(APPEND cmd --no-root-drive)
    endif()
    list(APPEND cmd -- $<TARGET_FILE:${T_NAME}>)
  else()
    target_link_libraries(${T_NAME} PRIVATE Threads::Threads)
    set(cmd)
    if(T_NETNS)
      set(cmd ${LUMIVEX_HARNESS}/netns-run)
    endif()
    list(APPEND cmd $<TARGET_FILE:${T_NAME}>)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${cmd} ${T_ARGS} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
endfunction()

function(lumivex_script_test)
  cmake_parse_arguments(T "NETNS;WINE;NO_ROOT_DRIVE;VIRTUAL_DESKTOP" "NAME;TIMEOUT;SCREEN" "COMMAND;LABELS;DEPENDS" ${ARGN})
  if(T_WINE AND NOT LUMIVEX_WINE)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(T_WINE)
    set(cmd ${LUMIVEX_HARNESS}/winerun --timeout ${T_TIMEOUT})
    if(T_NETNS)
      list(APPEND cmd --netns)
    endif()
    if(T_NO_ROOT_DRIVE)
      list(APPEND cmd --no-root-drive)
    endif()
    if(T_SCREEN)
      list(APPEND cmd --screen ${T_SCREEN})
    endif()
    if(T_VIRTUAL_DESKTOP)
      list(APPEND cmd --virtual-desktop)
    endif()
    list(APPEND cmd --exec --)
  elseif(T_NETNS)
    set(cmd ${LUMIVEX_HARNESS}/netns-run)
  else()
    set(cmd)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${cmd} ${T_COMMAND} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
endfunction()

# lumivex_win32_program(NAME n SOURCES s... [LIBS l...] [CONSOLE])
#   A PE32 program of the Windows build: a GUI program (subsystem "windows";
#   listed in the global property LUMIVEX_GUI_PROGRAMS) or, with CONSOLE, a
#   console tool of the tests. In the build tree each has the test DLLs
#   beside it (cmake/LumivexTestDlls.cmake); the release does not ship them.
function(lumivex_win32_program)
  cmake_parse_arguments(P "CONSOLE" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT LUMIVEX_WINE)
    return()
  endif()
  if(P_CONSOLE)
    add_executable(${P_NAME} ${P_SOURCES})
  else()
    add_executable(${P_NAME} WIN32 ${P_SOURCES})
    set_property(GLOBAL APPEND PROPERTY LUMIVEX_GUI_PROGRAMS ${P_NAME})
  endif()
  target_link_libraries(${P_NAME} PRIVATE ${P_LIBS} ${LUMIVEX_WIN32_LIBS})
  lumivex_test_dlls_beside(${P_NAME})
endfunction()

# lumivex_fuzzer(NAME n SOURCES s... [LIBS l...] CORPUS dir [SECONDS s] [MALLOC_LIMIT_MB m])
#   A libFuzzer entry point (LLVMFuzzerTestOneInput). In the native-fuzz preset
#   it is a real libFuzzer binary and its test fuzzes for SECONDS from the seed
#   corpus; in the other native builds the same entry point is linked with a
#   small driver that replays every file of the corpus (under ASan/UBSan in
#   native-asan), so the seeds stay a regression suite. MALLOC_LIMIT_MB: see
#   tests/harness/fuzz-run.
function(lumivex_fuzzer)
  cmake_parse_arguments(F "" "NAME;CORPUS;SECONDS;MALLOC_LIMIT_MB" "SOURCES;LIBS" ${ARGN})
  if(LUMIVEX_WINE)
    return()
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS 20)
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  if(LUMIVEX_FUZZ)
    target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
    add_test(NAME ${F_NAME} COMMAND ${LUMIVEX_HARNESS}/fuzz-run $<TARGET_FILE:${F_NAME}> ${F_CORPUS} ${F_SECONDS}
             ${F_MALLOC_LIMIT_MB})
    set_tests_properties(${F_NAME} PROPERTIES TIMEOUT 600 LABELS fuzz)
  else()
    target_sources(${F_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/fuzz_replay_main.cpp)
    add_test(NAME ${F_NAME} COMMAND $<TARGET_FILE:${F_NAME}> ${F_CORPUS})
    set_tests_properties(${F_NAME} PROPERTIES TIMEOUT 600 LABELS fuzz-replay)
  endif()
endfunction()

# lumivex_benchmark(NAME n SOURCES s... [LIBS l...]): a Google Benchmark
# program of the native build (not run by ctest; speed goals live here).
function(lumivex_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(LUMIVEX_WINE OR NOT LUMIVEX_BENCH OR NOT benchmark_FOUND)
    return()
  endif()
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
endfunction()

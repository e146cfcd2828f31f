# Build policy shared by every deliverable. A plugin folder's CMakeLists.txt
# calls one of zv_add_ch_plugin / zv_add_ds_plugin / zv_add_pv_plugin and
# nothing else.

set(ZV_VERSION_NOTE_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/version_note.cpp.in)
set(ZV_EXPORTS_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/exports.map.in)

# Adds the subdirectories of DIR that hold a CMakeLists.txt, in name order.
function(zv_add_subdirectories dir)
  file(GLOB children RELATIVE ${CMAKE_SOURCE_DIR}/${dir} ${CMAKE_SOURCE_DIR}/${dir}/*/CMakeLists.txt)
  list(SORT children)
  foreach(child ${children})
    get_filename_component(sub ${child} DIRECTORY)
    add_subdirectory(${CMAKE_SOURCE_DIR}/${dir}/${sub} ${CMAKE_BINARY_DIR}/${dir}/${sub})
  endforeach()
endfunction()

# Stamps TARGET with the version note that the plugin loader reads from the
# file. VERSION a.b.c.d overrides the project version (test plugins use it).
function(zv_stamp target)
  cmake_parse_arguments(ARG "" "VERSION" "" ${ARGN})
  if(ARG_VERSION)
    set(ver ${ARG_VERSION})
  else()
    set(ver ${PROJECT_VERSION})
  endif()
  string(REPLACE "." ";" parts ${ver})
  list(GET parts 0 ZV_NOTE_MAJOR)
  list(GET parts 1 ZV_NOTE_MINOR)
  list(GET parts 2 ZV_NOTE_RELEASE)
  list(GET parts 3 ZV_NOTE_BUILD)
  set(out ${CMAKE_BINARY_DIR}/gen/${target}_version_note.cpp)
  configure_file(${ZV_VERSION_NOTE_TEMPLATE} ${out} @ONLY)
  target_sources(${target} PRIVATE ${out})
endfunction()

# Refuses to link the shared library TARGET with symbols left undefined,
# except where the build leaves the sanitizer runtime's to the executable
# that loads it (ZV_NO_UNDEFINED off).
function(zv_no_undefined target)
  if(ZV_NO_UNDEFINED)
    target_link_options(${target} PRIVATE "LINKER:--no-undefined")
  endif()
endfunction()

# Limits the dynamic symbol table of TARGET to the given extern "C" names.
function(zv_export_only target)
  string(REPLACE ";" "; " ZV_EXPORT_SYMBOLS "${ARGN};")
  set(out ${CMAKE_BINARY_DIR}/gen/${target}_exports.map)
  configure_file(${ZV_EXPORTS_TEMPLATE} ${out} @ONLY)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${out}")
  zv_no_undefined(${target})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${out})
endfunction()

# A test executable: links gtest_main and the test doubles, registered with CTest.
function(zv_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT ZV_BUILD_TESTS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} zv_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZV_TEST_BIN_DIR})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${ZV_TEST_BIN_DIR}
    TEST_LIST ${name}_TESTS)
  # The environment is set by a script that CTest runs after discovery:
  # gtest_discover_tests flattens a PROPERTIES value that is a list, so only
  # the first variable would reach the tests.
  set(env_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake)
  file(WRITE ${env_script}
    "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT\n"
    "    \"ZV_BIN_DIR=${ZV_BIN_DIR};ZV_TEST_BIN_DIR=${ZV_TEST_BIN_DIR};ZV_SOURCE_DIR=${CMAKE_SOURCE_DIR}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${env_script})
endfunction()

# Shared implementation of the three plugin kinds.
#   NAME      deliverable name, also the library file name (NAME.so)
#   SOURCES   the plugin's code, built once into NAME_impl for the unit tests
#   ENTRY     the file that defines the entry point (only in the shipped library)
#   TESTS     unit-test sources, linked against NAME_impl
#   LIBS      extra libraries
#   VERSION   stamp other than the project version (test plugins)
#   OUTPUT_DIR  where the library goes (default: the program folder)
function(_zv_add_plugin entry_symbol name)
  cmake_parse_arguments(ARG "" "ENTRY;VERSION;OUTPUT_DIR" "SOURCES;TESTS;LIBS" ${ARGN})
  set(impl ${name}_impl)
  add_library(${impl} STATIC ${ARG_SOURCES})
  target_include_directories(${impl} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${impl} PUBLIC zv_plugin_framework zv_platform ${ARG_LIBS})

  add_library(${name} MODULE ${ARG_ENTRY})
  target_link_libraries(${name} PRIVATE ${impl})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so")
  if(ARG_OUTPUT_DIR)
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIR})
  else()
    # The shipped plugins, for tests that load the whole program folder.
    set_property(GLOBAL APPEND PROPERTY ZV_SHIPPED_PLUGINS ${name})
  endif()
  if(ARG_VERSION)
    zv_stamp(${name} VERSION ${ARG_VERSION})
  else()
    zv_stamp(${name})
  endif()
  zv_export_only(${name} ${entry_symbol})

  if(ARG_TESTS)
    zv_add_test(${name}_test SOURCES ${ARG_TESTS} LIBS ${impl} zvcore_static)
  endif()
endfunction()

function(zv_add_ch_plugin name)
  _zv_add_plugin(_GetCHInstance ${name} ${ARGN})
  set_property(GLOBAL APPEND PROPERTY ZV_CH_PLUGINS ${name})
  if(TARGET ${name}_test)
    target_link_libraries(${name}_test PRIVATE zv_handler_checks)
  endif()
endfunction()

function(zv_add_ds_plugin name)
  _zv_add_plugin(_GetDSInstance ${name} ${ARGN})
endfunction()

function(zv_add_pv_plugin name)
  _zv_add_plugin(_GetPVInstance ${name} ${ARGN})
endfunction()

# A libFuzzer target over a parser (built only with -DZV_FUZZ=ON and clang):
#   zv_add_fuzzer(fuzz_tiff SOURCES fuzz_tiff.cpp LIBS CH_TIFFIMG_impl SEEDS fuzz_seeds)
# The fuzz source defines LLVMFuzzerTestOneInput. Without ZV_FUZZ the target is
# still compiled and linked against a small driver that replays the files given
# on its command line, so the code cannot rot. The files of the SEEDS folder
# (relative to the calling folder) start a fuzzing run, and every build
# replays them as the test NAME_seeds.
function(zv_add_fuzzer name)
  cmake_parse_arguments(ARG "" "SEEDS" "SOURCES;LIBS" ${ARGN})
  if(ZV_FUZZ)
    add_executable(${name} ${ARG_SOURCES})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${name} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  if(ARG_SEEDS AND ZV_BUILD_TESTS)
    file(GLOB seeds CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_SEEDS}/*)
    if(NOT seeds)
      message(FATAL_ERROR "${name}: no seed files in ${ARG_SEEDS}")
    endif()
    # With libFuzzer too: given files, it runs each once and does not fuzz.
    add_test(NAME ${name}_seeds COMMAND ${name} ${seeds})
  endif()
endfunction()

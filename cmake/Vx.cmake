# Build rules shared by every deliverable.
#
# The build tree mirrors the install tree: programs at the root, libraries, modules and plugins in
# bin/, so that a test can load a module from the build tree exactly as the service loads it.

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(VX_INSTALL_BIN bin)
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)
set(CMAKE_SKIP_BUILD_RPATH OFF)
set(CMAKE_BUILD_WITH_INSTALL_RPATH OFF)

find_program(VX_CCACHE ccache)
if(VX_CCACHE)
  # The base directory makes paths relative, so a fresh clone in another folder hits the cache.
  set(_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} ${VX_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
endif()

add_compile_options(-Wall -Wextra)
# Shadowed names and narrowing conversions hid real faults here before; GCC's forms of them are cheap
# to keep at zero. CI turns warnings into errors, a developer's build only shows them.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wshadow -Wconversion)
endif()
option(VX_WERROR "Treat compiler warnings as errors" OFF)
if(VX_WERROR)
  add_compile_options(-Werror)
endif()
if(VX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# ThreadSanitizer cannot be combined with AddressSanitizer, so it is a build of its own.
option(VX_TSAN "Build with ThreadSanitizer (not together with VX_SANITIZE)" OFF)
if(VX_TSAN)
  if(VX_SANITIZE)
    message(FATAL_ERROR "VX_TSAN and VX_SANITIZE exclude each other; use separate build folders")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Fuzz targets: every library is built with clang's coverage for libFuzzer and with the sanitizers;
# a build of its own (scripts/fuzz.sh), apart from the GCC builds.
option(VX_FUZZ "Build the fuzz targets with clang's libFuzzer (not with VX_SANITIZE or VX_TSAN)" OFF)
if(VX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR VX_SANITIZE OR VX_TSAN)
    message(FATAL_ERROR "VX_FUZZ needs clang and a build folder of its own")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# A libFuzzer program; scripts/fuzz.sh runs it.
function(vx_add_fuzz_target name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz
                                           BUILD_RPATH "${CMAKE_BINARY_DIR}/bin")
endfunction()

# The name a shared library of the system is loaded by (its SONAME), for code that opens it when
# first needed instead of linking it: the name the linker would have recorded.
function(vx_soname out library)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${library} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT dump MATCHES "SONAME +([^ \n]+)")
    message(FATAL_ERROR "${library} names no SONAME")
  endif()
  set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

# GCC's unique symbols (STB_GNU_UNIQUE) mark a library as never to be unloaded; clang makes none.
# Every object linked into a shared library is built without them, those of static libraries too:
# the test vx_no_unique_symbols checks each library of the build.
set(VX_NO_UNIQUE_SYMBOLS $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)

# A shared library of the system (vxbase, vxbasex, vxloader, ...), installed into bin/. Built
# without unique symbols too: a library that a module loads (vxbasex, vxplugin) binds the inline
# functions, vtables and type infos it shares with the module to the module's copies, which come
# first in the module's look-up scope; unique symbols would mark the library as never to be
# unloaded, and it would keep the module mapped after its unload.
function(vx_add_library name)
  add_library(${name} SHARED ${ARGN})
  set_target_properties(${name} PROPERTIES PREFIX "" INSTALL_RPATH "$ORIGIN"
                                           CXX_VISIBILITY_PRESET default)
  target_compile_options(${name} PRIVATE ${VX_NO_UNIQUE_SYMBOLS})
  install(TARGETS ${name} LIBRARY DESTINATION ${VX_INSTALL_BIN})
endfunction()

# A shared library whose objects a program can also link in whole (vx_link_objects) instead of
# loading the library: its sources are compiled once, into the object library name_objects, which
# takes the settings given to the shared library (include folders, definitions, options, and those
# of the libraries it links); the shared library is linked from those objects.
function(vx_add_object_library name)
  add_library(${name}_objects OBJECT ${ARGN})
  foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS)
    set_property(TARGET ${name}_objects PROPERTY ${property} $<TARGET_PROPERTY:${name},${property}>)
  endforeach()
  set_target_properties(${name}_objects PROPERTIES CXX_VISIBILITY_PRESET default)
  # Each function and datum in a section of its own, so that a program's link can leave out what it
  # never reaches, and with it the system libraries only that needs.
  target_compile_options(${name}_objects PRIVATE -ffunction-sections -fdata-sections)
  vx_add_library(${name} $<TARGET_OBJECTS:${name}_objects>)
  # The system libraries the shared library links, for a program that links its objects; named
  # here, where the targets found for the library are known.
  add_library(${name}_links INTERFACE)
  set_property(TARGET ${name}_links PROPERTY INTERFACE_LINK_LIBRARIES
               "$<FILTER:$<TARGET_PROPERTY:${name},LINK_LIBRARIES>,EXCLUDE,^vx>")
endfunction()

# A program that links in the objects of the libraries given (vx_add_object_library), with the
# system libraries they link, and of the project's static libraries given: the functions it reaches
# and the system libraries they need, nothing more. The objects are linked in the order given and
# before the program's own, and their static constructors run in that order: a library's globals
# are built before those of the libraries above it and the program's, as the loader would build
# them, so the libraries are given lowest first.
function(vx_link_objects name)
  cmake_parse_arguments(L "" "" "OBJECTS;STATIC" ${ARGN})
  get_target_property(sources ${name} SOURCES)
  add_library(${name}_objects OBJECT ${sources})
  foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS)
    set_property(TARGET ${name}_objects PROPERTY ${property} $<TARGET_PROPERTY:${name},${property}>)
  endforeach()
  set(objects)
  foreach(library ${L_OBJECTS})
    list(APPEND objects $<TARGET_OBJECTS:${library}_objects>)
    target_link_libraries(${name} PRIVATE ${library}_links)
  endforeach()
  list(APPEND objects $<TARGET_OBJECTS:${name}_objects>)
  set_property(TARGET ${name} PROPERTY SOURCES ${objects})
  target_link_libraries(${name} PRIVATE ${L_STATIC})
  target_link_options(${name} PRIVATE -Wl,--gc-sections -Wl,--as-needed)
endfunction()

# A module or plugin: loaded and unloaded at run time. Without unique symbols (as every library
# here) the unload really unloads, and a reload runs static constructors again.
function(vx_add_module name)
  vx_add_library(${name} ${ARGN})
endfunction()

# A hardware plugin: a module whose symbols are hidden but for the ones it marks PI_PLUGIN_EXPORT
# (createIf, releaseIf and test seams), so that the plugins the core loads side by side never bind
# to each other's copies of shared code.
function(vx_hide_symbols name)
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden
                                           VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# A module built only for the tests: loaded from the build tree, never installed.
function(vx_add_test_module name)
  add_library(${name} SHARED ${ARGN})
  set_target_properties(${name} PROPERTIES PREFIX "" BUILD_RPATH "$ORIGIN")
  target_compile_options(${name} PRIVATE ${VX_NO_UNIQUE_SYMBOLS})
endfunction()

# The stand-in for a vendor's management library, under the vendor's soname: built for the tests
# into a folder of its own, which every test finds first on its loader path (LD_LIBRARY_PATH, see
# vx_add_test), never into bin/ and never installed, so that no production tree holds it.
set(VX_VENDOR_STAND_INS ${CMAKE_BINARY_DIR}/tests/vendor)
function(vx_add_vendor_stand_in name soname)
  add_library(${name} SHARED ${ARGN})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX "" OUTPUT_NAME ${soname}
                                           LIBRARY_OUTPUT_DIRECTORY ${VX_VENDOR_STAND_INS}
                                           CXX_VISIBILITY_PRESET default)
  target_compile_options(${name} PRIVATE ${VX_NO_UNIQUE_SYMBOLS})
endfunction()

# Settings files of the install tree (FILES, relative to the calling folder, into DESTINATION):
# installed only where the tree has none yet, so that an install over a tree never takes back what
# its administrator and its service set, and each with its installed default beside it, which a
# start takes for what it cannot read of the file (InstallSettings.cmake says how). NO_DEFAULT: a
# file that another program reads with every file of its folder (a PAM service), which lays none.
# They are the component "settings", which a test installs alone.
set(VX_INSTALL_SETTINGS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/InstallSettings.cmake)
function(vx_install_settings)
  cmake_parse_arguments(S "NO_DEFAULT" "DESTINATION" "FILES" ${ARGN})
  set(default TRUE)
  if(S_NO_DEFAULT)
    set(default FALSE)
  endif()
  foreach(file ${S_FILES})
    get_filename_component(source "${file}" ABSOLUTE)
    install(CODE "
      set(VX_SETTINGS_SOURCE \"${source}\")
      set(VX_SETTINGS_DESTINATION \"${S_DESTINATION}\")
      set(VX_SETTINGS_DEFAULT ${default})
      include(\"${VX_INSTALL_SETTINGS_SCRIPT}\")" COMPONENT settings)
  endforeach()
endfunction()

# A program of the install root (the service host, the command-line front end).
function(vx_add_program name)
  add_executable(${name} ${ARGN})
  set_target_properties(${name} PROPERTIES INSTALL_RPATH "$ORIGIN/bin"
                                           BUILD_RPATH "$ORIGIN/bin")
  install(TARGETS ${name} RUNTIME DESTINATION .)
endfunction()

# A GoogleTest program beside a library's sources; its cases are registered with CTest one by one,
# each with the CTest properties given after PROPERTIES. The cases that SERIAL names (a GoogleTest
# filter) measure how long the service takes under a load of their own, so they run alone. The
# cases that HEAVY names run crowds of their own processes beside the service and take the eight
# processors those use (two of them run at once at most beside the rest) and up to 10 minutes.
function(vx_add_test name)
  cmake_parse_arguments(T "" "SERIAL;HEAVY" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
                                           BUILD_RPATH "${CMAKE_BINARY_DIR}/bin")
  if(VX_SANITIZE)
    # A run whose leak check crashed inside the sanitizer runtime is run again (run-test.sh).
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
                                             ${CMAKE_SOURCE_DIR}/cmake/run-test.sh)
  endif()
  # The vendors' libraries are found by their sonames: the tests find the stand-ins first.
  set(vendor "LD_LIBRARY_PATH=path_list_prepend:${VX_VENDOR_STAND_INS}")
  set(apart "${T_SERIAL}")
  if(T_HEAVY)
    if(apart)
      set(apart "${apart}:${T_HEAVY}")
    else()
      set(apart "${T_HEAVY}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_FILTER "${T_HEAVY}"
                         PROPERTIES ENVIRONMENT "VX_BUILD_DIR=${CMAKE_BINARY_DIR}"
                                    ENVIRONMENT_MODIFICATION ${vendor} ${T_PROPERTIES}
                                    PROCESSORS 8 TIMEOUT 600)
  endif()
  if(apart)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_FILTER "-${apart}"
                         PROPERTIES ENVIRONMENT "VX_BUILD_DIR=${CMAKE_BINARY_DIR}"
                                    ENVIRONMENT_MODIFICATION ${vendor} ${T_PROPERTIES})
  endif()
  if(T_SERIAL)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_FILTER "${T_SERIAL}"
                         PROPERTIES ENVIRONMENT "VX_BUILD_DIR=${CMAKE_BINARY_DIR}"
                                    ENVIRONMENT_MODIFICATION ${vendor} ${T_PROPERTIES}
                                    RUN_SERIAL TRUE)
  endif()
  if(NOT apart)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                         PROPERTIES ENVIRONMENT "VX_BUILD_DIR=${CMAKE_BINARY_DIR}"
                                    ENVIRONMENT_MODIFICATION ${vendor} ${T_PROPERTIES})
  endif()
endfunction()

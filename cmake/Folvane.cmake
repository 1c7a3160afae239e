# Helpers shared by the folder CMakeLists.
#
# Sources are found by glob so a new file needs no CMake edit; a folder's CMakeLists
# only names its target's dependencies. Includes are rooted at the repository, so a
# header is always included by its folder: #include "foundation/Log.h".

# folvane_library(<target> [EXCLUDE <regex>...])
# Builds every .cpp below the current folder into one static library. Files whose
# path matches an EXCLUDE regex (for example a program's main) are left out. A
# folder with no sources yet gives an INTERFACE library, so dependants still link.
function(folvane_library target)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(pattern IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_definitions(${target} PRIVATE FOLVANE_VERSION="${PROJECT_VERSION}")
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
  endif()
endfunction()

# folvane_link(<target> <visibility> <libs>...) links whether the target is a real
# library or still an empty INTERFACE one.
function(folvane_link target visibility)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(${target} INTERFACE ${ARGN})
  else()
    target_link_libraries(${target} ${visibility} ${ARGN})
  endif()
endfunction()

# folvane_test(<name> LIBS <libs>... [TIMEOUT <seconds>] [ENVIRONMENT <VAR=value>...]
#              [EXCLUDE <gtest pattern>])
# One GoogleTest binary from every .cpp below the current test folder. Every test case of
# the binary is its own ctest test (named Suite.Case), so a skipped case shows as skipped
# and a failing one by its name. Tests find fixtures through FOLVANE_SOURCE_DIR, the
# developer corpus through FOLVANE_CORPUS_BESIDE and the built programs through
# FOLVANE_BIN_DIR. TIMEOUT bounds each case; ENVIRONMENT adds
# variables to every case's environment; EXCLUDE leaves out the cases that run elsewhere
# (under other conditions, as their own ctest tests).
include(GoogleTest)

# The developer corpus lies beside the source tree (../shared/corpus-dev); a clone made
# elsewhere finds it beside the repository it was cloned from.
set(FOLVANE_CORPUS_BESIDE "${PROJECT_SOURCE_DIR}/../shared/corpus-dev")
if(NOT IS_DIRECTORY "${FOLVANE_CORPUS_BESIDE}")
  execute_process(COMMAND git -C "${PROJECT_SOURCE_DIR}" remote get-url origin
                  OUTPUT_VARIABLE folvane_origin OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(folvane_origin AND IS_DIRECTORY "${folvane_origin}/../shared/corpus-dev")
    set(FOLVANE_CORPUS_BESIDE "${folvane_origin}/../shared/corpus-dev")
  endif()
endif()

function(folvane_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;EXCLUDE" "LIBS;ENVIRONMENT" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    FOLVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    FOLVANE_CORPUS_BESIDE="${FOLVANE_CORPUS_BESIDE}"
    FOLVANE_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 900)
  endif()
  # The cases are listed when ctest runs (a sanitized binary starts slowly, and listing at
  # build time would run every test binary during the build).
  set(filter)
  if(ARG_EXCLUDE)
    set(filter TEST_FILTER "-${ARG_EXCLUDE}")
  endif()
  gtest_discover_tests(${name}
    ${filter}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 300
    PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  # The sanitizer settings go on every case of the binary once the cases are known; a
  # list value cannot pass through gtest_discover_tests' PROPERTIES.
  set(environment "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0" "UBSAN_OPTIONS=print_stacktrace=1" ${ARG_ENVIRONMENT})
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake)
  file(GENERATE OUTPUT ${script}
    CONTENT "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT [==[${environment}]==])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

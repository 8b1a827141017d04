# zk_library(<name> DIR <dir> [MODULES <glob>...] [EXCLUDE <glob>...] [DEPS <target>...])
#
# Builds a static library from the modules of DIR that match MODULES (file
# globs without the .cc extension; all modules when omitted).  Unit tests
# named <module>_test.cc beside them become one GoogleTest binary
# <name>_tests registered with CTest.  A library without sources yet is an
# INTERFACE target so that its dependents already link against it.
function(zk_library name)
  cmake_parse_arguments(ARG "" "DIR" "MODULES;EXCLUDE;DEPS" ${ARGN})
  if(NOT ARG_MODULES)
    set(ARG_MODULES "*")
  endif()
  set(all_sources)
  foreach(pattern IN LISTS ARG_MODULES)
    file(GLOB found CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/${pattern}.cc"
                                      "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/${pattern}_test.cc")
    list(APPEND all_sources ${found})
  endforeach()
  foreach(pattern IN LISTS ARG_EXCLUDE)
    file(GLOB excluded CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/${pattern}.cc")
    if(excluded)
      list(REMOVE_ITEM all_sources ${excluded})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES all_sources)
  set(sources)
  set(tests)
  foreach(src IN LISTS all_sources)
    get_filename_component(base "${src}" NAME_WE)
    if(base MATCHES "_test$")
      list(APPEND tests "${src}")
    elseif(NOT base STREQUAL "main")
      list(APPEND sources "${src}")
    endif()
  endforeach()

  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()

  if(tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name} zk_testing GTest::gtest_main)
    target_compile_definitions(${name}_tests PRIVATE
      ZK_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ZK_BINARY_DIR="${PROJECT_BINARY_DIR}")
    add_test(NAME ${name} COMMAND ${name}_tests)
  endif()
endfunction()

# zk_program(<name> SOURCE <main.cc> DEPS <target>...)
#
# One of the suite's programs: built into bin/ of the build directory and
# installed into the bin directory of the prefix (GNUInstallDirs), so a new
# program is installed without a rule of its own.
function(zk_program name)
  cmake_parse_arguments(ARG "" "SOURCE" "DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCE})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# zk_library(<name> DIR <dir> [SOURCES <module>...] [TESTS <module>...] [DEPS <target>...])
#
# Builds a static library from the modules of DIR named in SOURCES
# (<module>.cc each).  The unit tests named in TESTS (<module>_test.cc
# each) become one GoogleTest binary <name>_tests registered with CTest.
# A library without sources is an INTERFACE target so that its dependents
# already link against it.  Every file is named: zk_check_listed refuses a
# source file that no library or program lists, so none is skipped
# silently.
function(zk_library name)
  cmake_parse_arguments(ARG "" "DIR" "SOURCES;TESTS;DEPS" ${ARGN})
  get_filename_component(base "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}" ABSOLUTE)
  set(sources)
  foreach(module IN LISTS ARG_SOURCES)
    list(APPEND sources "${base}/${module}.cc")
  endforeach()
  set(tests)
  foreach(module IN LISTS ARG_TESTS)
    list(APPEND tests "${base}/${module}_test.cc")
  endforeach()
  set_property(GLOBAL APPEND PROPERTY ZK_LISTED_SOURCES ${sources} ${tests})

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

# zk_check_listed(<dir>...)
#
# Stops the configuration when a .cc file in one of the directories (below
# the project root) is listed by no zk_library or zk_program: a new module
# has to be named where its library is declared.
function(zk_check_listed)
  get_property(listed GLOBAL PROPERTY ZK_LISTED_SOURCES)
  set(missing)
  foreach(dir IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${dir}/*.cc")
    foreach(file IN LISTS found)
      if(NOT file IN_LIST listed)
        file(RELATIVE_PATH shown "${PROJECT_SOURCE_DIR}" "${file}")
        list(APPEND missing "${shown}")
      endif()
    endforeach()
  endforeach()
  if(missing)
    list(JOIN missing "\n  " shown)
    message(FATAL_ERROR "Source files that no library or program lists:\n  ${shown}")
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
  set_property(GLOBAL APPEND PROPERTY ZK_LISTED_SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_SOURCE}")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

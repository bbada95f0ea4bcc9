# tovana_library(NAME SOURCES... [DEPS targets...])
# A static library whose public include root is the repository root.
function(tovana_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# tovana_test(NAME SOURCES... [DEPS targets...])
# One GoogleTest executable; its cases are discovered when CTest runs, not at build time.
function(tovana_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  # Every test program names its folders after the programs' application, as their mains do.
  add_executable(${name} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/TestIdentity.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} tovana_shared GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE TOVANA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30
                       PROPERTIES ENVIRONMENT "TOVANA_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# tovana_folder_library(NAME [DEPS targets...])
# A library of every .cpp in the calling folder, so that several people can add
# files to one layer without touching its build file. A folder with no sources yet
# makes a header-only library.
function(tovana_folder_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# tovana_static_cxx_runtime(TARGET)
# Links the C++ runtime into a program whose shared libraries do not need it either:
# only the parts used are linked, and the loader maps and relocates no libstdc++.so
# (1.7 MB resident at every start, of which the program used a fraction). Sanitized
# builds keep the shared runtime their run-time libraries are made for.
function(tovana_static_cxx_runtime target)
  if(NOT TOVANA_SANITIZE AND NOT TOVANA_UBSAN AND NOT TOVANA_TSAN AND NOT TOVANA_FUZZ)
    target_link_options(${target} PRIVATE -static-libstdc++)
  endif()
endfunction()

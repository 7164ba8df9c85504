# One static library per module folder. Sources are globbed so that adding a
# file never means editing a list; tests live in the module's tests/ folder.
#
#   kivo_module(NAME <target> [PUBLIC_DEPS ...] [PRIVATE_DEPS ...]
#               [TEST_DEPS ...] [PCH ...] [TEST_ENV VAR=value ...]
#               [EXCLUDE file-name ...])
#
# EXCLUDE keeps files (such as a program's main.cpp) out of the library.
function(kivo_module)
  cmake_parse_arguments(M "" "NAME" "PUBLIC_DEPS;PRIVATE_DEPS;TEST_DEPS;PCH;TEST_ENV;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER sources EXCLUDE REGEX "/tests/")
  foreach(excluded IN LISTS M_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  file(GLOB_RECURSE resources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  list(FILTER resources EXCLUDE REGEX "/tests/")
  set(has_cpp FALSE)
  foreach(s IN LISTS sources)
    if(s MATCHES "\\.cpp$")
      set(has_cpp TRUE)
    endif()
  endforeach()
  if(NOT has_cpp)
    # A module with no sources yet still exists as a target so others can link it.
    add_library(${M_NAME} INTERFACE)
    target_include_directories(${M_NAME} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${M_NAME} INTERFACE ${M_PUBLIC_DEPS} ${M_PRIVATE_DEPS})
    return()
  endif()
  add_library(${M_NAME} STATIC ${sources} ${resources})
  set_target_properties(${M_NAME} PROPERTIES AUTOMOC ON AUTORCC ON POSITION_INDEPENDENT_CODE ON)
  target_include_directories(${M_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${M_NAME} PUBLIC ${M_PUBLIC_DEPS} PRIVATE ${M_PRIVATE_DEPS})
  target_compile_options(${M_NAME} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  if(M_PCH)
    target_precompile_headers(${M_NAME} PRIVATE ${M_PCH})
  else()
    target_precompile_headers(${M_NAME} PRIVATE <string> <vector> <memory> <optional> <functional> <nlohmann/json.hpp>)
  endif()

  if(KIVO_BUILD_TESTS)
    file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(test_sources)
      set(test_target ${M_NAME}Tests)
      add_executable(${test_target} ${test_sources})
      set_target_properties(${test_target} PROPERTIES AUTOMOC ON AUTORCC ON)
      target_link_libraries(${test_target} PRIVATE ${M_NAME} ${M_TEST_DEPS} GTest::gtest GTest::gmock KivoTestMain)
      target_compile_definitions(${test_target} PRIVATE
        KIVO_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
        KIVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
      target_precompile_headers(${test_target} PRIVATE <gtest/gtest.h> <string> <vector> <nlohmann/json.hpp>)
      gtest_discover_tests(${test_target}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${M_TEST_ENV}" TIMEOUT 300)
    endif()
  endif()
endfunction()

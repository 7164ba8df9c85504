# Run by CTest before testing (see kivo_add_test_suites in KivoModule.cmake):
# lists the test binary's GoogleTest suites and writes one CTest test per suite,
# "<Prefix>.<Suite>", that runs the binary with --gtest_filter=<Suite>.*.
#
# One process per suite rather than per test: a test binary starts a
# QApplication and loads Qt, which costs about a third of a CPU second, and a
# suite's shared fixture (a moto server, a keyring) is started once per suite,
# as its SetUpTestSuite intends, instead of once per test.
#
# Inputs (set before include): TEST_EXECUTABLE, TEST_PREFIX, CTEST_FILE,
# DISCOVERY_TIMEOUT; DISPLAY_SUITES and DISPLAY_LAUNCHER: the suites that run
# through the launcher, which gives them a display of their own. The written file also lists the tests' names in
# KIVO_SUITES, for the caller to give them their properties.

function(kivo_write_test_suites)
  if(NOT EXISTS "${TEST_EXECUTABLE}")
    message(FATAL_ERROR "Test binary ${TEST_EXECUTABLE} is not built")
  endif()
  execute_process(
    COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
    TIMEOUT ${DISCOVERY_TIMEOUT}
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${output}\n${errors}")
  endif()

  # Suite lines start in the first column and end with "." (and may carry a
  # "# TypeParam = ..." comment); test lines are indented.
  string(REPLACE ";" "\\;" output "${output}")
  string(REPLACE "\n" ";" lines "${output}")
  set(script "set(KIVO_SUITES \"\")\n")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[A-Za-z_][A-Za-z0-9_/]*\\.( *#.*)?$")
      string(REGEX REPLACE "\\.( *#.*)?$" "" suite "${line}")
      set(name "${TEST_PREFIX}.${suite}")
      set(launcher "")
      if(DISPLAY_SUITES AND name MATCHES "${DISPLAY_SUITES}")
        set(launcher "[==[${DISPLAY_LAUNCHER}]==] ")
      endif()
      string(APPEND script
        "add_test([==[${name}]==] ${launcher}[==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
        "list(APPEND KIVO_SUITES [==[${name}]==])\n")
      if(suite MATCHES "^DISABLED_|/DISABLED_")
        string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES DISABLED TRUE)\n")
      endif()
    endif()
  endforeach()
  file(WRITE "${CTEST_FILE}" "${script}")
endfunction()

kivo_write_test_suites()

# Run by CTest before testing (see kivo_add_test_suites in KivoModule.cmake):
# lists the test binary's GoogleTest suites and writes CTest tests that run
# them: up to SUITES_PER_PROCESS suites in one process, named
# "<Prefix>.<Suite>+<Suite>+...", run with --gtest_filter=<Suite>.*:<Suite>.*
# (so `ctest -R <Suite>` still finds a suite's test), or one suite alone,
# "<Prefix>.<Suite>".
#
# Few processes rather than one per test or per suite: a test binary loads
# Qt, FFmpeg and the rest of its two hundred shared libraries and starts a
# QApplication before its first test, which costs a third to half a CPU second
# on a quiet machine (most of it the dynamic loader relocating those
# libraries), and a suite's shared fixture (a moto server, a keyring) is
# started once per suite, as its SetUpTestSuite intends, instead of once per
# test. Every test binary passes run whole in one process, so suites may
# share one. A suite runs alone when it has properties of its own: it waits
# minutes on a peer (LONG_SUITES), runs with no other test beside it
# (SERIAL_SUITES), needs a display (DISPLAY_SUITES), still relies on a process
# of its own (OWN_PROCESS_SUITES) or is disabled.
#
# Inputs (set before include): TEST_EXECUTABLE, TEST_PREFIX, CTEST_FILE,
# DISCOVERY_TIMEOUT; SUITE_TIMEOUT (a CTest test's limit) and CASE_TIMEOUT
# (when set, a test's limit is this times its number of cases, up to
# SUITE_TIMEOUT); SUITES_PER_PROCESS (1 when unset); LONG_SUITES,
# SERIAL_SUITES and OWN_PROCESS_SUITES (regular expressions on
# "<Prefix>.<Suite>"); ALONE_CASES (on "<Prefix>.<Suite>.<Case>": cases of a
# suite that runs alone, each run in a process of its own); DISPLAY_SUITES and
# DISPLAY_LAUNCHER: the suites that run through the launcher, which gives them
# a display of their own; COSTS_FILE: the measured seconds of suites
# (cmake/KivoTestCosts.cmake), from which each test's COST is its suites' sum.
# DESKTOP_FOLDERS (folders of source files): a suite whose cases are defined
# in one of them is a desktop suite of an otherwise offscreen binary: it runs
# alone, through the launcher, with CASE_TIMEOUT's limit (DESKTOP_CASE_TIMEOUT)
# and is listed in KIVO_DESKTOP_SUITES, for the caller to give it the real X
# server. The written file also lists the tests' names in KIVO_SUITES, for the
# caller to give them their properties, and those with a measured cost in
# KIVO_MEASURED_SUITES.

function(kivo_write_test_suites)
  if(NOT EXISTS "${TEST_EXECUTABLE}")
    message(FATAL_ERROR "Test binary ${TEST_EXECUTABLE} is not built")
  endif()
  set(KIVO_TEST_COSTS "")
  if(COSTS_FILE)
    include("${COSTS_FILE}")
  endif()
  # The JSON listing names the file of each case, for the desktop folders.
  set(json_listing "")
  if(DESKTOP_FOLDERS)
    set(json_listing "--gtest_output=json:${CTEST_FILE}.json")
  endif()
  execute_process(
    COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests ${json_listing}
    TIMEOUT ${DISCOVERY_TIMEOUT}
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${output}\n${errors}")
  endif()
  set(desktop_suites "")
  if(DESKTOP_FOLDERS)
    kivo_desktop_suites("${CTEST_FILE}.json" desktop_suites)
  endif()

  # Suite lines start in the first column and end with "." (and may carry a
  # "# TypeParam = ..." comment); test lines are indented.
  string(REPLACE ";" "\\;" output "${output}")
  string(REPLACE "\n" ";" lines "${output}")
  set(per_process 1)
  if(SUITES_PER_PROCESS GREATER 1)
    set(per_process ${SUITES_PER_PROCESS})
  endif()
  set(script "set(KIVO_SUITES \"\")\nset(KIVO_MEASURED_SUITES \"\")\nset(KIVO_DESKTOP_SUITES \"\")\n")
  set(shared "")
  # The suites in order, and each one's number of cases.
  set(suites "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[A-Za-z_][A-Za-z0-9_/]*\\.( *#.*)?$")
      string(REGEX REPLACE "\\.( *#.*)?$" "" suite "${line}")
      list(APPEND suites "${suite}")
      set(cases_${suite} 0)
    elseif(line MATCHES "^  [A-Za-z0-9_/]" AND suites)
      math(EXPR cases_${suite} "${cases_${suite}} + 1")
      string(REGEX REPLACE "^  ([A-Za-z0-9_/]+).*$" "\\1" case "${line}")
      list(APPEND case_names_${suite} "${case}")
    endif()
  endforeach()
  set(shared_cases 0)
  foreach(suite IN LISTS suites)
    set(name "${TEST_PREFIX}.${suite}")
    set(alone FALSE)
    foreach(pattern IN ITEMS "${LONG_SUITES}" "${SERIAL_SUITES}" "${DISPLAY_SUITES}" "${OWN_PROCESS_SUITES}")
      if(NOT pattern STREQUAL "" AND name MATCHES "${pattern}")
        set(alone TRUE)
      endif()
    endforeach()
    list(FIND desktop_suites "${suite}" desktop)
    if(desktop GREATER -1)
      set(alone TRUE)
    endif()
    if(suite MATCHES "^DISABLED_|/DISABLED_")
      kivo_suites_test(script "${suite}" ${cases_${suite}})
      string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES DISABLED TRUE)\n")
    elseif(alone OR per_process EQUAL 1)
      # Cases that still need a process of their own run apart from their suite.
      set(apart "")
      foreach(case IN LISTS case_names_${suite})
        if(NOT ALONE_CASES STREQUAL "" AND "${TEST_PREFIX}.${suite}.${case}" MATCHES "${ALONE_CASES}")
          kivo_suites_test(script "${suite}" 1 "${case}")
          list(APPEND apart "${suite}.${case}")
        endif()
      endforeach()
      list(LENGTH apart apart_count)
      math(EXPR rest "${cases_${suite}} - ${apart_count}")
      if(rest GREATER 0 OR apart_count EQUAL 0)
        kivo_suites_test(script "${suite}" ${rest} "" "${apart}")
      endif()
    else()
      list(APPEND shared "${suite}")
      math(EXPR shared_cases "${shared_cases} + ${cases_${suite}}")
      list(LENGTH shared count)
      if(count EQUAL per_process)
        kivo_suites_test(script "${shared}" ${shared_cases})
        set(shared "")
        set(shared_cases 0)
      endif()
    endif()
  endforeach()
  if(shared)
    kivo_suites_test(script "${shared}" ${shared_cases})
  endif()
  file(WRITE "${CTEST_FILE}" "${script}")
endfunction()

# Appends to the script variable the CTest test that runs the given suites in
# one process, with the time limit for their number of cases.
# A fourth argument names one case of the suite to run alone
# (<Prefix>.<Suite>.<Case>); a fifth lists "<Suite>.<Case>" names to leave out.
function(kivo_suites_test script_var suites cases)
  list(JOIN suites "+" joined)
  set(name "${TEST_PREFIX}.${joined}")
  list(TRANSFORM suites APPEND ".*")
  list(JOIN suites ":" filter)
  if(ARGC GREATER 3 AND NOT ARGV3 STREQUAL "")
    set(name "${name}.${ARGV3}")
    set(filter "${joined}.${ARGV3}")
  endif()
  if(ARGC GREATER 4 AND NOT ARGV4 STREQUAL "")
    set(left_out "${ARGV4}")
    list(JOIN left_out ":" left_out)
    string(APPEND filter "-${left_out}")
  endif()
  set(launcher "")
  if(DISPLAY_SUITES AND name MATCHES "${DISPLAY_SUITES}")
    set(launcher "[==[${DISPLAY_LAUNCHER}]==] ")
  endif()
  set(case_timeout "${CASE_TIMEOUT}")
  set(suite_timeout ${SUITE_TIMEOUT})
  list(LENGTH suites count)
  list(FIND desktop_suites "${joined}" desktop)
  if(count EQUAL 1 AND desktop GREATER -1)
    set(launcher "[==[${DISPLAY_LAUNCHER}]==] ")
    set(case_timeout ${DESKTOP_CASE_TIMEOUT})
    set(suite_timeout ${DESKTOP_SUITE_TIMEOUT})
  endif()
  set(timeout ${suite_timeout})
  if(case_timeout)
    math(EXPR timeout "${case_timeout} * ${cases}")
    if(timeout GREATER suite_timeout)
      set(timeout ${suite_timeout})
    endif()
    if(timeout LESS case_timeout)
      set(timeout ${case_timeout})
    endif()
  endif()
  # The measured seconds of the suites run (whole seconds: COST is compared
  # as a number, and the table's are whole).
  set(cost 0)
  foreach(suite IN LISTS suites)
    string(REGEX REPLACE "\\.\\*$" "" suite "${suite}")
    list(FIND KIVO_TEST_COSTS "${TEST_PREFIX}.${suite}" at)
    if(at GREATER -1)
      math(EXPR at "${at} + 1")
      list(GET KIVO_TEST_COSTS ${at} seconds)
      math(EXPR cost "${cost} + ${seconds}")
    endif()
  endforeach()
  set(script "${${script_var}}")
  string(APPEND script
    "add_test([==[${name}]==] ${launcher}[==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${timeout})\n"
    "list(APPEND KIVO_SUITES [==[${name}]==])\n")
  if(count EQUAL 1 AND desktop GREATER -1)
    string(APPEND script "list(APPEND KIVO_DESKTOP_SUITES [==[${name}]==])\n")
  endif()
  if(cost GREATER 0)
    string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES COST ${cost})\n"
      "list(APPEND KIVO_MEASURED_SUITES [==[${name}]==])\n")
  endif()
  set(${script_var} "${script}" PARENT_SCOPE)
endfunction()

# Sets out_var to the suites of a JSON listing (--gtest_list_tests
# --gtest_output=json:...) whose cases are defined in DESKTOP_FOLDERS. Read
# line by line: a suite's name is indented six spaces, a case's file ten. The
# brackets and semicolons go first, or a CMake list would not split there.
function(kivo_desktop_suites listing out_var)
  set(found "")
  if(EXISTS "${listing}")
    file(READ "${listing}" text)
    foreach(character IN ITEMS "[" "]" ";")
      string(REPLACE "${character}" "" text "${text}")
    endforeach()
    string(REPLACE "\n" ";" lines "${text}")
    set(suite "")
    foreach(line IN LISTS lines)
      if(line MATCHES "^      \"name\": \"(.*)\",?$")
        string(REPLACE "\\/" "/" suite "${CMAKE_MATCH_1}")
      elseif(line MATCHES "^          \"file\": \"(.*)\",?$")
        string(REPLACE "\\/" "/" file "${CMAKE_MATCH_1}")
        get_filename_component(folder "${file}" DIRECTORY)
        list(FIND DESKTOP_FOLDERS "${folder}" at)
        if(at GREATER -1)
          list(APPEND found "${suite}")
        endif()
      endif()
    endforeach()
    list(REMOVE_DUPLICATES found)
  endif()
  set(${out_var} "${found}" PARENT_SCOPE)
endfunction()

kivo_write_test_suites()

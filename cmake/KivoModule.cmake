# One static library per module folder. Sources are globbed so that adding a
# file never means editing a list; tests live in the module's tests/ folder.
#
#   kivo_module(NAME <target> [PUBLIC_DEPS ...] [PRIVATE_DEPS ...]
#               [TEST_DEPS ...] [PCH core|gui|widgets|none] [TEST_ENV VAR=value ...]
#               [EXCLUDE file-name ...] [NO_UNITY file-name ...]
#               [TEST_EXCLUDE file-name ...])
#
# EXCLUDE keeps files (such as a program's main.cpp) out of the library, and
# TEST_EXCLUDE keeps files out of the test binary (file names relative to the
# module folder, e.g. tests/peer/Peer.cpp).
#
# Build time. A clean build and test run must stay short on a two-core machine
# as the code grows, so every target is compiled as a unity build: its sources
# are joined in batches (KIVO_UNITY_BATCH_SIZE for libraries,
# KIVO_UNITY_TEST_BATCH_SIZE for test binaries), and the Qt, JSON, STL and
# GoogleTest headers are parsed once per batch instead of once per file.
# Configure with -DKIVO_UNITY_BUILD=OFF to compile file by file.
#
# THE RULE FOR NEW CODE: a file-local name (anything in an anonymous namespace,
# a static function or variable, a file-scope constexpr, a struct or alias
# defined in a .cpp) must be unique within its module, tests included, because
# any two files of a module may land in one batch. Give it the file's subject:
# pngAppendChunk, archiveAnnotation, inspectorBlue, GifReadSource; not
# appendChunk, annotation, blue, ReadSource. The same holds for inline helpers
# in a module's test headers. A "redefinition of ... {anonymous}::name" or
# "reference to 'name' is ambiguous" error from a unity_N_cxx.cxx means a name
# broke the rule: rename it. To check a whole module at once, configure a
# scratch build with -DKIVO_UNITY_BATCH_SIZE=1000 -DKIVO_UNITY_TEST_BATCH_SIZE=1000
# and build the module's targets. KIVO_NO_UNITY_FILES and NO_UNITY stay for a
# file that truly cannot share a batch (say, it must include a C header before
# Qt), never for a name clash.
#
# A test fixture is not in an unnamed namespace: TEST_F makes a class with
# linkage from it, and GCC, which sees each file of a batch as a header, warns
# (-Wsubobject-linkage; an error in the CI build type). Such a test file keeps
# its file-local helpers and fixtures in a namespace named for the file
# (namespace pasteboardTestLocal { ... } using namespace pasteboardTestLocal;),
# which reads as an unnamed one does.
#
# Precompiled headers are shared: one per kind (core: STL, JSON, QtCore; gui:
# adds QtGui; widgets: adds QtWidgets; tests: widgets plus GoogleTest), each
# built once and reused by every target of that kind, instead of one per target.
option(KIVO_UNITY_BUILD "Compile each target's sources in batches (unity build)" ON)
# Each batch pays for loading its precompiled header and for compiling again
# every Qt, JSON and STL template its files share with other batches: the
# capture engine's 92 files took 200 CPU-seconds in batches of 8 and 148 in
# batches of 16; batches of 32 took a further 17-19% off Platform and the capture
# engine (paired compiles under load). A test batch of 32 files needs about 1.5 GB.
# The sizes are the most a batch takes: a target's files go into the fewest
# batches that hold them, of even sizes (47 files make one batch, not 32 and
# 15; 121 test files make 31, 31, 31 and 28), so that no small last batch pays
# the whole fixed cost of a batch for a few files (kivo_even_unity_batches).
set(KIVO_UNITY_BATCH_SIZE 48 CACHE STRING "Most sources per unity batch of a library")
set(KIVO_UNITY_TEST_BATCH_SIZE 40 CACHE STRING "Most sources per unity batch of a test binary")
# A build folder configured with the earlier sizes (8, 16 or 32) takes these once.
if(NOT KIVO_UNITY_SIZES_REVISED_EVEN)
  if(KIVO_UNITY_BATCH_SIZE MATCHES "^(8|16|32)$")
    set(KIVO_UNITY_BATCH_SIZE 48 CACHE STRING "Most sources per unity batch of a library" FORCE)
  endif()
  if(KIVO_UNITY_TEST_BATCH_SIZE MATCHES "^(16|32)$")
    set(KIVO_UNITY_TEST_BATCH_SIZE 40 CACHE STRING "Most sources per unity batch of a test binary" FORCE)
  endif()
  set(KIVO_UNITY_SIZES_REVISED_EVEN ON CACHE INTERNAL "")
endif()
option(KIVO_PRECOMPILED_HEADERS "Use the shared precompiled headers" ON)

# Files that cannot share a unity batch (from the repository root). None today:
# see the rule above before adding one.
if(NOT DEFINED KIVO_NO_UNITY_FILES)
  set(KIVO_NO_UNITY_FILES "")
endif()

# Files compiled without the precompiled header, and so on their own (from the
# repository root). None today: such a file parses all of Qt and GoogleTest as
# text (a test file alone took 7 to 12 CPU-seconds under load, where in a batch
# with the header it adds little). A file that includes glib, which names a struct member
# "signals" where Qt defines a macro of that name, wraps the include instead:
#   #pragma push_macro("signals")
#   #undef signals
#   #include <gio/gio.h>
#   #pragma pop_macro("signals")
set(KIVO_NO_PCH_FILES "")

# Modules or test binaries compiled file by file (names of modules). Empty: a
# module that breaks its batches is mended by renaming, as the rule says.
if(NOT DEFINED KIVO_NO_UNITY_MODULES)
  set(KIVO_NO_UNITY_MODULES "")
endif()
if(NOT DEFINED KIVO_NO_UNITY_TESTS)
  set(KIVO_NO_UNITY_TESTS "")
endif()

# Test binaries whose tests CTest runs one process per test, for a binary
# whose tests pass alone but not after others of their suite (process-wide
# state left behind) until that is mended. None today.
if(NOT DEFINED KIVO_TESTS_ONE_PROCESS_EACH)
  set(KIVO_TESTS_ONE_PROCESS_EACH "")
endif()

# JSON is in every kind: files of the application module rely on it coming
# with the header, as it always has.
set(KIVO_PCH_HEADERS_core
  <algorithm> <cstdint> <filesystem> <functional> <map> <memory> <mutex> <optional> <string> <vector>
  <nlohmann/json.hpp> <QtCore/QObject> <QtCore/QString>)
set(KIVO_PCH_HEADERS_gui ${KIVO_PCH_HEADERS_core} <QtGui/QImage> <QtGui/QPainter>)
set(KIVO_PCH_HEADERS_widgets ${KIVO_PCH_HEADERS_gui} <QtWidgets/QWidget>)
# The tests' kind also holds what most test batches include anyway (the test
# files of half the test binaries or more start processes, wait on timers,
# drive widgets with QTest, read files back): a header in the precompiled one
# is loaded, not parsed again in each batch. Not QTest: its header reads
# QT_TESTCASE_BUILDDIR, which Qt6::Test defines as each test target's own
# folder, and GCC refuses a header made without a macro it read that the
# including file defines (so every test batch that links Qt6::Test parsed it
# all as text). GoogleMock, as large as GoogleTest, is left to the two test
# files that use its matchers: every batch paid for loading it.
set(KIVO_PCH_HEADERS_tests ${KIVO_PCH_HEADERS_widgets} <gtest/gtest.h>
  <atomic> <chrono> <cmath> <cstdlib> <fstream> <limits> <set> <sstream> <string_view> <thread>
  <QtCore/QCoreApplication> <QtCore/QDir> <QtCore/QElapsedTimer> <QtCore/QFile> <QtCore/QProcess>
  <QtCore/QThread> <QtCore/QTimer> <QtCore/QUrl> <QtGui/QGuiApplication> <QtGui/QScreen>
  <QtWidgets/QApplication>)

# Test code (every target of the tests kind: the test binaries, their entry
# point and the tests' precompiled header) compiles without optimisation in
# the CI build type: a test batch then takes 10 to 22% fewer CPU-seconds,
# most of what -O1 spent being on GoogleTest's and Qt's inline functions that
# a test calls once. What the tests exercise, the modules' own code, stays at
# the build type's level. The precompiled header must be made with the same level as
# its users (GCC refuses one whose __OPTIMIZE__ differs and parses every
# header as text instead), so the level goes with the kind.
set(KIVO_TEST_CODE_FLAGS_CI "-O0" CACHE STRING "Flags added to test code in the CI build type")

# The project's own code builds without a warning, and in the CI build type
# (scripts/build's, so scripts/test's and CI's) a warning is an error: a new
# one fails the build where it was made. That holds for every target made
# after this file is included, which is every one of the project's: the
# modules, the program, the tests and their helpers, the benchmarks. Not in
# the other types: the optimiser's flow warnings (-Wmaybe-uninitialized,
# -Wstringop-overflow and the like) come and go with -O2 and -O3 and with the
# compiler's version (CI's -O3 is judged with Debian 12's GCC), and a
# packager's Release or RelWithDebInfo build must not stop on one a newer
# compiler brings. scripts/run, a user's build of the
# program in the CI type, turns it off for the same reason.
# Third-party headers come in as system headers and warn neither way.
option(KIVO_WARNINGS_AS_ERRORS "Turn warnings of the project's code into errors in the CI build type" ON)
if(KIVO_WARNINGS_AS_ERRORS)
  add_compile_options($<$<CONFIG:CI>:-Werror>)
endif()
function(kivo_test_code target)
  separate_arguments(flags UNIX_COMMAND "${KIVO_TEST_CODE_FLAGS_CI}")
  target_compile_options(${target} PRIVATE $<$<CONFIG:CI>:${flags}>)
endfunction()

# The target that builds the precompiled header of a kind, made on first use.
# It compiles with the Qt modules' include folders but only the compile
# definitions that every user of that kind has too (GCC refuses a precompiled
# header made with a macro the including file lacks).
function(kivo_pch_host kind out_var)
  set(host KivoPch_${kind})
  if(NOT TARGET ${host})
    set(stub ${PROJECT_BINARY_DIR}/kivo_pch/${kind}.cpp)
    if(NOT EXISTS ${stub})
      file(WRITE ${stub} "// Hosts the shared precompiled header of this kind.\n")
    endif()
    add_library(${host} OBJECT ${stub})
    # Position-independent like the libraries (Qt asks every user for -fPIC).
    set_target_properties(${host} PROPERTIES POSITION_INDEPENDENT_CODE ON UNITY_BUILD OFF)
    target_link_libraries(${host} PRIVATE nlohmann_json::nlohmann_json Qt6::Core)
    if(kind STREQUAL "gui")
      target_link_libraries(${host} PRIVATE Qt6::Gui)
    elseif(kind STREQUAL "widgets")
      target_link_libraries(${host} PRIVATE Qt6::Widgets)
    elseif(kind STREQUAL "tests")
      target_link_libraries(${host} PRIVATE Qt6::Widgets GTest::gtest GTest::gmock)
      kivo_test_code(${host})
    endif()
    target_precompile_headers(${host} PRIVATE ${KIVO_PCH_HEADERS_${kind}})
  endif()
  set(${out_var} ${host} PARENT_SCOPE)
endfunction()

# Gives a target the shared precompiled header of a kind (or none).
function(kivo_use_pch target kind)
  if(kind STREQUAL "tests")
    kivo_test_code(${target})
  endif()
  if(NOT KIVO_PRECOMPILED_HEADERS OR kind STREQUAL "none")
    return()
  endif()
  if(NOT DEFINED KIVO_PCH_HEADERS_${kind})
    message(FATAL_ERROR "${target}: unknown PCH kind '${kind}' (core, gui, widgets, tests or none)")
  endif()
  kivo_pch_host(${kind} host)
  target_precompile_headers(${target} REUSE_FROM ${host})
endfunction()

# Joins a target's sources in unity batches, leaving out the files named. A
# module's test binaries (<module>Tests and the extra ones made with
# kivo_extra_test_binary) take the test batch size. The batches are sized when
# the target's folder is done (kivo_finish_target), once every source is known.
function(kivo_unity target module)
  cmake_language(EVAL CODE "cmake_language(DEFER CALL kivo_finish_target [[${target}]])")
  if(NOT KIVO_UNITY_BUILD OR module IN_LIST KIVO_NO_UNITY_MODULES)
    return()
  endif()
  get_target_property(is_test ${target} KIVO_TEST_BINARY)
  if(target STREQUAL "${module}Tests")
    set(is_test TRUE)
  endif()
  if(is_test AND module IN_LIST KIVO_NO_UNITY_TESTS)
    return()
  endif()
  set(batch ${KIVO_UNITY_BATCH_SIZE})
  if(is_test)
    set(batch ${KIVO_UNITY_TEST_BATCH_SIZE})
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch}
    KIVO_UNITY_MOST ${batch})
  foreach(file IN LISTS ARGN)
    set_source_files_properties(${file} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()

# The batch (from 0) of the index-th of count files, when they go in order
# into the fewest batches of at most `most` files, of even sizes.
function(kivo_even_batch index count most out_var)
  math(EXPR batches "(${count} + ${most} - 1) / ${most}")
  math(EXPR batch "${index} * ${batches} / ${count}")
  set(${out_var} ${batch} PARENT_SCOPE)
endfunction()

# Sizes a unity target's batches evenly: CMake fills batches of the given size
# in order, so the size becomes the count of the target's batched sources over
# the fewest batches that hold them (rounded up).
function(kivo_even_unity_batches target)
  get_target_property(most ${target} KIVO_UNITY_MOST)
  get_target_property(files ${target} SOURCES)
  get_target_property(folder ${target} SOURCE_DIR)
  set(count 0)
  foreach(file IN LISTS files)
    if(NOT file MATCHES "\\.(cpp|cxx|cc)$" OR file MATCHES "^\\$<")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${folder})
    set(batched TRUE)
    # What CMake leaves out of a batch.
    foreach(property SKIP_UNITY_BUILD_INCLUSION HEADER_FILE_ONLY COMPILE_OPTIONS COMPILE_DEFINITIONS
        COMPILE_FLAGS INCLUDE_DIRECTORIES)
      get_source_file_property(value ${file} TARGET_DIRECTORY ${target} ${property})
      if(value)
        set(batched FALSE)
      endif()
    endforeach()
    if(batched)
      math(EXPR count "${count} + 1")
    endif()
  endforeach()
  if(count GREATER 0)
    math(EXPR batches "(${count} + ${most} - 1) / ${most}")
    math(EXPR size "(${count} + ${batches} - 1) / ${batches}")
    set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE ${size})
  endif()
endfunction()

# Run when a target's folder is done: its meta-object code joins a batch and
# its batches are sized, or, for a target compiled file by file or grouped by
# hand (UNITY_BUILD_MODE GROUP), its meta-object file is compiled without the
# header when it holds nothing.
#
# A test binary none of whose files declares a meta-object type runs no
# AUTOMOC at all. Its AUTOMOC step found nothing in 13 of the 14 test binaries,
# yet every compile of the binary waited for it, and ninja, which starts ready
# steps in the order of build.ninja, started it only after every compile
# written before it: the application's four test batches, the longest of the
# build, then started last and the last of them ran alone on one core of two.
# The files are read when CMake configures; a new file configures again by
# itself, but a test file that comes to declare a QObject later needs CMake
# run again ("undefined reference to `vtable for ...'" otherwise).
function(kivo_finish_target target)
  get_target_property(unity ${target} UNITY_BUILD)
  get_target_property(mode ${target} UNITY_BUILD_MODE)
  get_target_property(automoc ${target} AUTOMOC)
  get_target_property(is_test ${target} KIVO_TEST_BINARY)
  if(automoc AND (is_test OR target MATCHES "Tests$"))
    kivo_declares_meta_objects(${target} meta)
    if(NOT meta)
      set_target_properties(${target} PROPERTIES AUTOMOC OFF)
      set(automoc OFF)
    endif()
  endif()
  if(automoc)
    kivo_light_moc(${target})
  endif()
  if(unity AND NOT mode STREQUAL "GROUP")
    if(automoc)
      kivo_fold_moc_compilation(${target})
    endif()
    kivo_even_unity_batches(${target})
  elseif(automoc)
    kivo_light_moc_compilation(${target})
  endif()
endfunction()

# Suites that take minutes of wall time, mostly waiting on a peer (moto
# rebuilding multipart objects in Python, a request left to time out, a second
# process, LibreOffice converting several files at once, the video engines'
# encodes, metadata removal checked by exiftool, ImageMagick and ffmpeg): each
# runs in a process of its own, so that it overlaps the many short suites.
# CTest starts the tests longest first by the measured seconds of
# cmake/KivoTestCosts.cmake (a clean build has no CTest cost data of its own
# to order by); a long suite not measured there yet is started first.
set(KIVO_TEST_COSTS_FILE "${CMAKE_CURRENT_LIST_DIR}/KivoTestCosts.cmake")
set(KIVO_LONG_TEST_SUITES
  "AgainstMoto|CrossProcess|^KivoEngines\\.(ImageRead|DocumentOldWordTest|VideoEnginesTest|MetadataRemovalTest)$|^workflow\\.PropertyList$")
# Suites that record the screen or sound in real time and check every frame: they run
# with no other test beside them, so a machine busy with the rest of the suite
# cannot starve their capture thread. They come first: CTest starts a RUN_SERIAL
# test only once nothing else runs, which with no such moment before the end
# left them to run alone after the last test.
set(KIVO_SERIAL_TEST_SUITES "^KivoVesk\\.(RecordingX11|RecordingSoundServer)$")
# COST of the serial suites (ahead of everything) and of a long suite not yet
# measured (ahead of every measured test): measured costs are seconds.
set(KIVO_SERIAL_TEST_COST 100000)
set(KIVO_UNMEASURED_LONG_TEST_COST 10000)

# Gives a test registered by name (one run of a whole binary, a script) its
# measured seconds from cmake/KivoTestCosts.cmake as its COST. A test that
# runs in a Wayland session (label "wayland") takes KIVO_WAYLAND_TEST_COST
# instead (plus a hundredth of its seconds up to 99, the longest first), so
# that CTest takes the sessions, which take turns (one GNOME at a time), up
# once the suites of over half a minute have started. With its measured
# seconds it was started beside the heaviest suites, and a fresh GNOME
# session's portal then left a screen share unanswered for 80 s on two cores;
# with no COST at all the sessions began so late that the last ran alone for
# 40 s after every other test; with 8 (once every suite of over 8 s had
# started) they began halfway through a six-minute run, and the app's two and
# a half minutes of GNOME ran alone for the last 70 s of it.
set(KIVO_WAYLAND_TEST_COST 30)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KIVO_TEST_COSTS_FILE})
function(kivo_measured_test_cost test)
  include(${KIVO_TEST_COSTS_FILE})
  set(cost 0)
  list(FIND KIVO_TEST_COSTS "${test}" at)
  if(at GREATER -1)
    math(EXPR at "${at} + 1")
    list(GET KIVO_TEST_COSTS ${at} cost)
  endif()
  get_test_property(${test} LABELS labels)
  if("wayland" IN_LIST labels)
    set(hundredths ${cost})
    if(hundredths GREATER 99)
      set(hundredths 99)
    endif()
    if(hundredths LESS 10)
      set(hundredths "0${hundredths}")
    endif()
    set_tests_properties(${test} PROPERTIES COST "${KIVO_WAYLAND_TEST_COST}.${hundredths}")
  elseif(cost GREATER 0)
    set_tests_properties(${test} PROPERTIES COST ${cost})
  endif()
endfunction()
# Suites of an otherwise offscreen binary that open windows on the test session's
# real X server and read back its pixels: they take a display of their own like the
# tests of kivo_discover_x11_tests, or another test's full-screen overlay covers
# what they capture.
set(KIVO_X11_TEST_SUITES "^KivoVesk\\.CaptureX11$")
# Desktop suites that record the screen in real time and count its frames: never
# two at once, whatever display each has, so they do not starve each other's
# capture thread.
set(KIVO_REALTIME_X11_TESTS "\\.Recording[A-Za-z]*X11(\\.|$)")

# Each desktop test gets one display of the test session for itself (CTest's
# resource allocation; scripts/test-session starts the displays and
# scripts/with-test-display points the test at its own), so two run at once
# instead of one after another. The count must match what test-session starts.
set(KIVO_TEST_DISPLAY_COUNT 2)
set(KIVO_TEST_DISPLAY_LAUNCHER "${PROJECT_SOURCE_DIR}/scripts/with-test-display")
function(kivo_write_display_resources)
  set(displays "")
  math(EXPR last "${KIVO_TEST_DISPLAY_COUNT} - 1")
  foreach(n RANGE ${last})
    if(NOT displays STREQUAL "")
      string(APPEND displays ",")
    endif()
    string(APPEND displays "{\"id\":\"${n}\",\"slots\":1}")
  endforeach()
  file(WRITE "${PROJECT_BINARY_DIR}/test-displays.json"
    "{\"version\":{\"major\":1,\"minor\":0},\"local\":[{\"display\":[${displays}]}]}\n")
endfunction()

# Suites that still rely on a process of their own, run alone until mended
# (a regular expression). None today: every test binary passes run whole in
# one process.
set(KIVO_OWN_PROCESS_TEST_SUITES "")
# Cases of a desktop suite that still need a process of their own, run apart
# from their suite (<binary>.<Suite>.<Case>; a regular expression). None
# today: every desktop binary passes run whole in one process.
set(KIVO_OWN_PROCESS_TEST_CASES "")

# Suites of a test binary run together in one process, up to this many (see
# cmake/KivoTestSuites.cmake): each process start of a large test binary costs
# a third to half a CPU-second before its first test. 1 runs every suite in a
# process of its own.
set(KIVO_SUITES_PER_TEST_PROCESS 8 CACHE STRING "GoogleTest suites run in one CTest process")

# Registers a GoogleTest binary with CTest: one test per few suites, named
# <prefix>.<Suite>+<Suite>+..., or per suite, <prefix>.<Suite>, for a suite
# with properties of its own; listed when CTest starts (so a rebuilt binary's
# new suites are seen without configuring again). DESKTOP: the binary's tests
# need the test session's real X server: each suite runs in a process of its
# own on a display of its own (see kivo_discover_x11_tests), and TIMEOUT is
# then a case's, multiplied by the suite's number of cases up to
# KIVO_DESKTOP_SUITE_TIMEOUT.
#
# Folders named with kivo_desktop_test_folders hold desktop suites of an
# otherwise offscreen binary: each runs like a desktop binary's suite.
#
#   kivo_add_test_suites(<target> [PREFIX name] [DESKTOP] [ENVIRONMENT VAR=value ...] [TIMEOUT seconds])
function(kivo_add_test_suites target)
  cmake_parse_arguments(T "DESKTOP" "PREFIX;TIMEOUT" "ENVIRONMENT" ${ARGN})
  if(NOT T_PREFIX)
    string(REGEX REPLACE "Tests$" "" T_PREFIX ${target})
  endif()
  # A process runs up to eight suites, each with real peers (moto, LibreOffice,
  # ffmpeg): on a machine loaded several times over such a process has taken
  # over ten minutes while passing. The limit is there to end a hang, not to time.
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 1500)
  endif()
  set(per_process ${KIVO_SUITES_PER_TEST_PROCESS})
  set(display_suites "${KIVO_X11_TEST_SUITES}")
  set(suite_timeout ${T_TIMEOUT})
  set(case_timeout "")
  if(T_DESKTOP)
    set(per_process 1)
    set(display_suites ".")
    set(suite_timeout ${KIVO_DESKTOP_SUITE_TIMEOUT})
    set(case_timeout ${T_TIMEOUT})
  endif()
  string(REPLACE "QT_QPA_PLATFORM=offscreen" "QT_QPA_PLATFORM=xcb" desktop_environment "${T_ENVIRONMENT}")
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites)
  string(CONCAT content
    "if(EXISTS [==[$<TARGET_FILE:${target}>]==])\n"
    "  if(NOT EXISTS [==[${base}.cmake]==] OR\n"
    "     NOT [==[${base}.cmake]==] IS_NEWER_THAN [==[$<TARGET_FILE:${target}>]==] OR\n"
    "     NOT [==[${base}.cmake]==] IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\" OR\n"
    "     NOT [==[${base}.cmake]==] IS_NEWER_THAN [==[${KIVO_TEST_COSTS_FILE}]==])\n"
    "    set(TEST_EXECUTABLE [==[$<TARGET_FILE:${target}>]==])\n"
    "    set(TEST_PREFIX [==[${T_PREFIX}]==])\n"
    "    set(CTEST_FILE [==[${base}.cmake]==])\n"
    "    set(DISCOVERY_TIMEOUT 60)\n"
    "    set(SUITES_PER_PROCESS ${per_process})\n"
    "    set(SUITE_TIMEOUT ${suite_timeout})\n"
    "    set(CASE_TIMEOUT [==[${case_timeout}]==])\n"
    "    set(LONG_SUITES [==[${KIVO_LONG_TEST_SUITES}]==])\n"
    "    set(SERIAL_SUITES [==[${KIVO_SERIAL_TEST_SUITES}]==])\n"
    "    set(OWN_PROCESS_SUITES [==[${KIVO_OWN_PROCESS_TEST_SUITES}]==])\n"
    "    set(ALONE_CASES [==[${KIVO_OWN_PROCESS_TEST_CASES}]==])\n"
    "    set(DISPLAY_SUITES [==[${display_suites}]==])\n"
    "    set(DISPLAY_LAUNCHER [==[${KIVO_TEST_DISPLAY_LAUNCHER}]==])\n"
    "    set(COSTS_FILE [==[${KIVO_TEST_COSTS_FILE}]==])\n"
    "    set(DESKTOP_FOLDERS [==[$<TARGET_PROPERTY:${target},KIVO_DESKTOP_FOLDERS>]==])\n"
    "    set(DESKTOP_CASE_TIMEOUT ${KIVO_DESKTOP_CASE_TIMEOUT})\n"
    "    set(DESKTOP_SUITE_TIMEOUT ${KIVO_DESKTOP_SUITE_TIMEOUT})\n"
    "    include([==[${PROJECT_SOURCE_DIR}/cmake/KivoTestSuites.cmake]==])\n"
    "  endif()\n"
    "  include([==[${base}.cmake]==])\n"
    "  if(KIVO_SUITES)\n"
    "    foreach(suite IN LISTS KIVO_SUITES)\n"
    "      list(FIND KIVO_DESKTOP_SUITES \"\${suite}\" desktop)\n"
    "      if(desktop EQUAL -1)\n"
    "        set_tests_properties(\${suite} PROPERTIES ENVIRONMENT [==[${T_ENVIRONMENT}]==])\n"
    "      else()\n"
    "        set_tests_properties(\${suite} PROPERTIES RESOURCE_GROUPS display:1\n"
    "          ENVIRONMENT [==[${desktop_environment}]==])\n"
    "      endif()\n"
    "      list(FIND KIVO_MEASURED_SUITES \"\${suite}\" measured)\n"
    "      if(suite MATCHES [==[${KIVO_LONG_TEST_SUITES}]==] AND measured EQUAL -1)\n"
    "        set_tests_properties(\${suite} PROPERTIES COST ${KIVO_UNMEASURED_LONG_TEST_COST})\n"
    "      endif()\n"
    "      if(suite MATCHES [==[${KIVO_SERIAL_TEST_SUITES}]==])\n"
    "        set_tests_properties(\${suite} PROPERTIES RUN_SERIAL TRUE COST ${KIVO_SERIAL_TEST_COST})\n"
    "      endif()\n"
    "      if(suite MATCHES [==[${display_suites}]==])\n"
    "        set_tests_properties(\${suite} PROPERTIES RESOURCE_GROUPS display:1)\n"
    "      endif()\n"
    "      if(suite MATCHES [==[${KIVO_REALTIME_X11_TESTS}]==])\n"
    "        set_tests_properties(\${suite} PROPERTIES RESOURCE_LOCK realtime-recording)\n"
    "      endif()\n"
    "    endforeach()\n"
    "  endif()\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT ${base}_include.cmake CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_include.cmake)
endfunction()

# A desktop suite's whole time limit: its cases' limits added up, but no more
# than this, so that a suite hung on its first case fails within minutes.
set(KIVO_DESKTOP_SUITE_TIMEOUT 900)
# A desktop case's limit where its binary names none (kivo_desktop_test_folders).
set(KIVO_DESKTOP_CASE_TIMEOUT 120)

# Desktop tests of a module in its own test binary: the files of each folder
# (of the module's folder, say tests/x11) join <module>Tests, and their suites
# run like a desktop binary's (kivo_discover_x11_tests): one to a process, on
# a display of their own, on the xcb platform, with a case's limit of
# KIVO_DESKTOP_CASE_TIMEOUT. A separate binary for them cost a compile that
# loads the tests' header for a file or two, a link and a listing.
#   kivo_desktop_test_folders(<module> <folder> ...)
function(kivo_desktop_test_folders module)
  set(target ${module}Tests)
  foreach(folder IN LISTS ARGN)
    cmake_path(ABSOLUTE_PATH folder BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
    string(REGEX REPLACE "/$" "" folder "${folder}")
    file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
    target_sources(${target} PRIVATE ${sources})
    set_property(TARGET ${target} APPEND PROPERTY KIVO_DESKTOP_FOLDERS ${folder})
  endforeach()
endfunction()

# Tests that need the test session's real X server (xcb, not offscreen). A
# display's CLIPBOARD, keyboard grabs, pointer and window manager serve one test
# at a time, so each test takes one of the session's displays for itself
# (RESOURCE_GROUPS) and runs through scripts/with-test-display, which points
# it there. Each GoogleTest suite is one CTest test, <prefix>.<Suite>, whose
# cases run in one process (a desktop test binary takes about a CPU-second to
# start, and its suites share their fixtures' set-up as they intend); the
# prefix is the binary's name without "Tests" unless given.
#   kivo_discover_x11_tests(target [TEST_PREFIX prefix] [TIMEOUT seconds per case])
function(kivo_discover_x11_tests target)
  cmake_parse_arguments(X "" "TEST_PREFIX;TIMEOUT" "" ${ARGN})
  if(NOT X_TIMEOUT)
    set(X_TIMEOUT 120)
  endif()
  set(prefix)
  if(X_TEST_PREFIX)
    string(REGEX REPLACE "\\.$" "" prefix_name "${X_TEST_PREFIX}")
    set(prefix PREFIX ${prefix_name})
  endif()
  kivo_add_test_suites(${target} ${prefix} DESKTOP TIMEOUT ${X_TIMEOUT} ENVIRONMENT "QT_QPA_PLATFORM=xcb")
endfunction()

# A module's further test binary (one that needs the real X server, say, and
# so a main of its own): compiled like the module's own test binary, in unity
# batches with the shared test precompiled header, so its files cost one
# parse of Qt and GoogleTest per batch instead of one per file. Its file-local
# names follow the module's rule above. Call after kivo_module, once the
# target exists and has its libraries (the header needs the Qt widgets'
# include folders, which Qt6::Widgets brings). Like the module's own test
# binary it loads the heavy libraries on first use (kivo_lazy_link).
#   kivo_extra_test_binary(<target> <module>)
function(kivo_extra_test_binary target module)
  set_target_properties(${target} PROPERTIES KIVO_TEST_BINARY TRUE)
  target_link_libraries(${target} PRIVATE Qt6::Widgets GTest::gtest GTest::gmock)
  kivo_use_pch(${target} tests)
  kivo_unity(${target} ${module})
  kivo_lazy_link(${target})
endfunction()

# Programs a test binary starts (peers, helpers, the program itself) are built
# before it is linked, so that building the test binary alone brings them too,
# while its compiles start at once. add_dependencies made every compile of the
# test binary wait until each program was linked, and so until every library
# the program links was archived: the application's test batches, the longest
# compiles of the build, waited for its library and the program and then ran
# at the very end, the last of them alone on one core of two.
#   kivo_test_programs(<test target> <program target> ...)
function(kivo_test_programs target)
  foreach(program IN LISTS ARGN)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "$<TARGET_FILE:${program}>")
  endforeach()
endfunction()

# Compiles Qt resource files (.qrc) into a target. rcc's output is data and
# two registration calls: it is compiled on its own, without the shared
# precompiled header, whose loading alone costs many times what the file
# itself does. Q_INIT_RESOURCE(<file name without .qrc>) registers it, as
# with AUTORCC.
#   kivo_add_resources(<target> <file.qrc> ...)
function(kivo_add_resources target)
  qt6_add_resources(generated ${ARGN})
  set_source_files_properties(${generated} PROPERTIES
    SKIP_PRECOMPILE_HEADERS ON SKIP_UNITY_BUILD_INCLUSION ON SKIP_AUTOGEN ON)
  target_sources(${target} PRIVATE ${generated})
endfunction()

# moc reads every file a header includes, for the macros defined there. AUTOMOC
# hands it the compiler's own include folders as well (the C++ library,
# /usr/include), and moc then read the whole standard library, nlohmann/json
# and the C headers behind each header it was given, where no macro it acts on
# is defined: the application's 78 headers took 116 CPU-seconds of moc at a load
# of 16-19, 59 without those folders, and the meta-object code of every header in
# the tree came out byte for byte the same. AUTOMOC runs this small wrapper,
# written when CMake configures, which leaves those folders off moc's command
# line; a folder that also holds Qt's own headers stays.
option(KIVO_LIGHT_MOC "Run moc without the compiler's own include folders" ON)
set(KIVO_LIGHT_MOC_PROGRAM "${PROJECT_BINARY_DIR}/kivo_moc/moc")
if(KIVO_LIGHT_MOC)
  get_target_property(kivo_real_moc Qt6::moc LOCATION)
  get_target_property(kivo_qt_includes Qt6::Core INTERFACE_INCLUDE_DIRECTORIES)
  set(kivo_moc_dropped "")
  foreach(dir IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
    if(NOT dir IN_LIST kivo_qt_includes)
      string(APPEND kivo_moc_dropped "    \"-I${dir}\") ;;\n")
    endif()
  endforeach()
  file(CONFIGURE OUTPUT "${KIVO_LIGHT_MOC_PROGRAM}" @ONLY CONTENT [=[#!/bin/bash
# Written by CMake (cmake/KivoModule.cmake): moc without the compiler's own
# include folders, where no macro moc acts on is defined.
args=()
for arg in "$@"; do
  case "$arg" in
@kivo_moc_dropped@    *) args+=("$arg") ;;
  esac
done
exec "@kivo_real_moc@" "${args[@]}"
]=])
  file(CHMOD "${KIVO_LIGHT_MOC_PROGRAM}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()

# Gives a target that runs AUTOMOC the wrapper above.
function(kivo_light_moc target)
  if(KIVO_LIGHT_MOC)
    set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE "${KIVO_LIGHT_MOC_PROGRAM}")
  endif()
endfunction()

# AUTOMOC compiles the meta-object code of a target's headers in a file of its
# own, mocs_compilation.cpp: one more compile per target, which paid for
# loading the precompiled header (2 to 3 CPU-seconds) and for compiling again
# the Qt templates the target's batches compile anyway. In a unity target a
# small file beside it includes that file and joins the last batch, and the
# file itself is no longer compiled on its own.
function(kivo_fold_moc_compilation target)
  get_target_property(binary_folder ${target} BINARY_DIR)
  set(mocs ${binary_folder}/${target}_autogen/mocs_compilation.cpp)
  set(fold ${binary_folder}/${target}_mocs_in_batch.cpp)
  file(CONFIGURE OUTPUT ${fold} CONTENT
    "// The meta-object code of this target's headers, compiled in one of its unity batches.\n#include \"${mocs}\"\n")
  target_sources(${target} PRIVATE ${fold})
  set_source_files_properties(${fold} TARGET_DIRECTORY ${target} PROPERTIES SKIP_AUTOGEN ON)
  set_source_files_properties(${mocs} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
endfunction()

# Outside a batch (a target compiled file by file), a target none of whose
# files declares a meta-object type gets a mocs_compilation.cpp holding a lone
# enum. With the target's precompiled header that file cost what loading the
# header costs (2 to 3 CPU-seconds) for nothing. Such a target's file is
# compiled without the header. The files are read when CMake configures; a
# meta-object type added to one of them later, without a new file (which
# configures again), leaves the lone-header form in place: still correct,
# only slower until the next configure.
function(kivo_light_moc_compilation target)
  kivo_declares_meta_objects(${target} meta)
  if(meta)
    return()
  endif()
  get_target_property(binary_folder ${target} BINARY_DIR)
  set_source_files_properties(${binary_folder}/${target}_autogen/mocs_compilation.cpp
    TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# Whether any of a target's files, or the header named after one of them (or
# its _p.h), declares a meta-object type (what AUTOMOC looks at), read when CMake
# configures.
function(kivo_declares_meta_objects target out_var)
  get_target_property(files ${target} SOURCES)
  get_target_property(folder ${target} SOURCE_DIR)
  foreach(file IN LISTS files)
    if(file MATCHES "^\\$<")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${folder})
    set(candidates ${file})
    if(file MATCHES "\\.cpp$")
      string(REGEX REPLACE "\\.cpp$" ".h" header ${file})
      string(REGEX REPLACE "\\.cpp$" "_p.h" private_header ${file})
      list(APPEND candidates ${header} ${private_header})
    endif()
    foreach(candidate IN LISTS candidates)
      if(EXISTS ${candidate} AND NOT IS_DIRECTORY ${candidate})
        file(STRINGS ${candidate} meta REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|Q_PLUGIN_METADATA" LIMIT_COUNT 1)
        if(meta)
          set(${out_var} TRUE PARENT_SCOPE)
          return()
        endif()
      endif()
    endforeach()
  endforeach()
  set(${out_var} FALSE PARENT_SCOPE)
endfunction()

function(kivo_module)
  # PCH takes a list: as a single value it kept only a list's first header,
  # and a module naming <QtWidgets/...> further on got the core kind, then
  # parsed Qt's widget and gui headers as text in every batch.
  cmake_parse_arguments(M "" "NAME" "PCH;PUBLIC_DEPS;PRIVATE_DEPS;TEST_DEPS;TEST_ENV;EXCLUDE;NO_UNITY;TEST_EXCLUDE" ${ARGN})
  # PCH names a kind; a list of headers, as modules once gave, picks the
  # smallest kind that holds the Qt parts it names.
  if(NOT M_PCH)
    set(M_PCH core)
  elseif(M_PCH MATCHES "<")
    if(M_PCH MATCHES "QtWidgets/")
      set(M_PCH widgets)
    elseif(M_PCH MATCHES "QtGui/")
      set(M_PCH gui)
    else()
      set(M_PCH core)
    endif()
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER sources EXCLUDE REGEX "/tests/")
  foreach(excluded IN LISTS M_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  file(GLOB_RECURSE resources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  list(FILTER resources EXCLUDE REGEX "/tests/")
  set(no_unity "")
  foreach(file IN LISTS M_NO_UNITY)
    list(APPEND no_unity ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  endforeach()
  foreach(file IN LISTS KIVO_NO_UNITY_FILES KIVO_NO_PCH_FILES)
    if(EXISTS ${PROJECT_SOURCE_DIR}/${file})
      list(APPEND no_unity ${PROJECT_SOURCE_DIR}/${file})
    endif()
  endforeach()
  foreach(file IN LISTS KIVO_NO_PCH_FILES)
    if(EXISTS ${PROJECT_SOURCE_DIR}/${file})
      set_source_files_properties(${PROJECT_SOURCE_DIR}/${file} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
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
  add_library(${M_NAME} STATIC ${sources})
  set_target_properties(${M_NAME} PROPERTIES AUTOMOC ON AUTORCC ON POSITION_INDEPENDENT_CODE ON)
  if(resources)
    kivo_add_resources(${M_NAME} ${resources})
  endif()
  target_include_directories(${M_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${M_NAME} PUBLIC ${M_PUBLIC_DEPS} PRIVATE ${M_PRIVATE_DEPS})
  target_compile_options(${M_NAME} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  kivo_use_pch(${M_NAME} ${M_PCH})
  kivo_unity(${M_NAME} ${M_NAME} ${no_unity})

  if(KIVO_BUILD_TESTS)
    file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    foreach(excluded IN LISTS M_TEST_EXCLUDE)
      list(REMOVE_ITEM test_sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
    endforeach()
    if(test_sources)
      set(test_target ${M_NAME}Tests)
      add_executable(${test_target} ${test_sources})
      set_target_properties(${test_target} PROPERTIES AUTOMOC ON AUTORCC ON)
      target_link_libraries(${test_target} PRIVATE ${M_NAME} ${M_TEST_DEPS} GTest::gtest GTest::gmock KivoTestMain)
      target_compile_definitions(${test_target} PRIVATE
        KIVO_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
        KIVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
      kivo_use_pch(${test_target} tests)
      kivo_unity(${test_target} ${M_NAME} ${no_unity})
      kivo_lazy_link(${test_target})
      # The tests' own state folder (the crash journal of jobs, say), never the
      # state of the user who runs them.
      list(APPEND M_TEST_ENV "XDG_STATE_HOME=${PROJECT_BINARY_DIR}/test-state")
      if(M_NAME IN_LIST KIVO_TESTS_ONE_PROCESS_EACH)
        gtest_discover_tests(${test_target}
          DISCOVERY_MODE PRE_TEST
          DISCOVERY_TIMEOUT 60
          PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${M_TEST_ENV}" TIMEOUT 300)
      else()
        kivo_add_test_suites(${test_target} ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${M_TEST_ENV}")
      endif()
    endif()
  endif()
endfunction()

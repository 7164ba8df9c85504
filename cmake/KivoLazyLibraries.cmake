# Programs that load some of their shared libraries on first use instead of at
# start (docs/ARCHITECTURE.md, "Lazily loaded libraries").
#
#   kivo_lazy_executable(<name> OBJECTS <object-library> LINK <libraries...>
#                        LAZY <libraries...>)
#
# Makes <name> from the object library's objects, linked with LINK. The
# libraries named in LAZY (library names as for -l, found with find_library,
# or targets of shared libraries of this build) are then not loaded when the
# program starts: the program is first linked the ordinary way as
# <name>-eager, scripts/lazy-library-stubs.py reads which functions it takes
# from each lazy library and writes a stub for each (LazyLibraries/ holds the
# resolver behind them), and <name> is linked with the stubs in front of the
# libraries and --as-needed, so the lazy ones drop out of its DT_NEEDED
# entries; a check after the link fails the build if one is still there.
# A program using a data symbol of a lazy library fails at the stubs step
# (data cannot be reached through a stub): keep that library out of LAZY.
#
# Where the stubs cannot work (not x86-64 ELF, no python3), <name> is linked
# the ordinary way and the libraries load at start as before.

set(KIVO_LAZY_LIBRARIES_SUPPORTED OFF)
find_package(Python3 COMPONENTS Interpreter QUIET)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$"
   AND CMAKE_SIZEOF_VOID_P EQUAL 8 AND Python3_Interpreter_FOUND)
  set(KIVO_LAZY_LIBRARIES_SUPPORTED ON)
  enable_language(ASM)
endif()
option(KIVO_LAZY_LIBRARIES "Load the heavy libraries of the program on first use" ${KIVO_LAZY_LIBRARIES_SUPPORTED})
if(KIVO_LAZY_LIBRARIES AND NOT KIVO_LAZY_LIBRARIES_SUPPORTED)
  message(STATUS "Lazily loaded libraries need x86-64 Linux and python3: the program links them as usual")
  set(KIVO_LAZY_LIBRARIES OFF CACHE BOOL "" FORCE)
endif()

function(kivo_lazy_executable name)
  cmake_parse_arguments(L "" "OBJECTS" "LINK;LAZY" ${ARGN})
  add_executable(${name} $<TARGET_OBJECTS:${L_OBJECTS}>)
  target_link_libraries(${name} PRIVATE ${L_LINK})
  set(sonames ${CMAKE_CURRENT_BINARY_DIR}/${name}_lazy_libraries.txt)
  if(NOT KIVO_LAZY_LIBRARIES)
    # No list of lazy libraries left from an earlier configuration: the
    # tests read it to know what must not be loaded at start.
    file(REMOVE ${sonames})
    return()
  endif()

  set(eager ${name}-eager)
  add_executable(${eager} $<TARGET_OBJECTS:${L_OBJECTS}>)
  target_link_libraries(${eager} PRIVATE ${L_LINK})

  set(library_arguments "")
  set(library_files "")
  foreach(library IN LISTS L_LAZY)
    if(TARGET ${library})
      list(APPEND library_arguments --library $<TARGET_FILE:${library}>)
      list(APPEND library_files $<TARGET_FILE:${library}>)
    else()
      string(MAKE_C_IDENTIFIER "KIVO_LAZY_FILE_${library}" variable)
      find_library(${variable} NAMES ${library})
      if(NOT ${variable})
        message(FATAL_ERROR "${name}: lazy library '${library}' not found")
      endif()
      list(APPEND library_arguments --library ${${variable}})
      list(APPEND library_files ${${variable}})
    endif()
  endforeach()

  set(generator ${PROJECT_SOURCE_DIR}/scripts/lazy-library-stubs.py)
  set(stubs ${CMAKE_CURRENT_BINARY_DIR}/${name}_lazy_stubs.S)
  add_custom_command(OUTPUT ${stubs} ${sonames}
    COMMAND ${Python3_EXECUTABLE} ${generator} --program $<TARGET_FILE:${eager}>
            ${library_arguments} --output ${stubs} --sonames ${sonames}
    DEPENDS ${eager} ${generator} ${library_files}
    COMMENT "Lazy library stubs for ${name}"
    VERBATIM)
  target_sources(${name} PRIVATE ${stubs})
  target_link_libraries(${name} PRIVATE KivoLazyLibraryRuntime ${CMAKE_DL_LIBS})
  # The stubs come first on the line and define every function taken from a
  # lazy library, so --as-needed leaves the library itself out.
  target_link_options(${name} PRIVATE -Wl,--as-needed)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${Python3_EXECUTABLE} ${generator} --check-needed $<TARGET_FILE:${name}> ${library_arguments}
    VERBATIM)
endfunction()

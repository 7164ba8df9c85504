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
# A library the program takes data from (which no stub can stand for; the
# optimiser decides, so a Release build may take a vtable a CI build calls
# through) stays linked as usual, with what it loads itself, and out of
# <name>_lazy_libraries.txt; the others are still served lazily.
#
# Where the stubs cannot work (not x86-64 ELF, no python3), <name> is linked
# the ordinary way and the libraries load at start as before.

# The interpreter's own file, for the link steps, which run it for every test
# binary, and for the generator's tests: found through a version manager's shim
# (pyenv's "python3" is a shell script that runs a dozen more before Python),
# each run would pay for those. It is asked for once, which also tells that a
# Python 3 runs: FindPython ran it six times more (some 15 of a configure's 70
# seconds on a loaded machine, about 2 on quiet cores).
if(NOT KIVO_LAZY_PYTHON)
  find_program(KIVO_PYTHON3_COMMAND python3)
  if(KIVO_PYTHON3_COMMAND)
    execute_process(COMMAND ${KIVO_PYTHON3_COMMAND} -c "import sys; sys.stdout.write(sys.executable)"
      OUTPUT_VARIABLE interpreter RESULT_VARIABLE result TIMEOUT 60)
    if(result EQUAL 0 AND IS_ABSOLUTE "${interpreter}" AND EXISTS "${interpreter}")
      set(KIVO_LAZY_PYTHON "${interpreter}" CACHE FILEPATH "Python for the lazy link steps")
    elseif(result EQUAL 0)
      set(KIVO_LAZY_PYTHON "${KIVO_PYTHON3_COMMAND}" CACHE FILEPATH "Python for the lazy link steps")
    endif()
  endif()
endif()
set(KIVO_LAZY_LIBRARIES_SUPPORTED OFF)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$"
   AND CMAKE_SIZEOF_VOID_P EQUAL 8 AND KIVO_LAZY_PYTHON)
  set(KIVO_LAZY_LIBRARIES_SUPPORTED ON)
  enable_language(ASM)
endif()
option(KIVO_LAZY_LIBRARIES "Load the heavy libraries of the program on first use" ${KIVO_LAZY_LIBRARIES_SUPPORTED})
if(KIVO_LAZY_LIBRARIES AND NOT KIVO_LAZY_LIBRARIES_SUPPORTED)
  message(STATUS "Lazily loaded libraries need x86-64 Linux and python3: the program links them as usual")
  set(KIVO_LAZY_LIBRARIES OFF CACHE BOOL "" FORCE)
endif()

# The libraries the program and the test binaries load on first use: those
# only some actions need (video, HEIF, SVG, uploads, the keyring, sound, the
# image codecs, metadata, QR and text engines) and all they bring with them.
set(KIVO_LAZY_PROGRAM_LIBRARIES avformat avcodec avutil swscale swresample avfilter heif rsvg-2 cairo curl
  crypto ssl secret-1 pulse-simple pulse turbojpeg webp webpdemux tiff exif gif exiv2 ZXing poppler-cpp
  poppler-qt6 tesseract lept pipewire-0.3)

# Sets out_args to "--library <file>" for each library named (as for -l, or a
# target of a shared library of this build) and out_files to the files.
function(kivo_lazy_library_files out_args out_files)
  set(library_arguments "")
  set(library_files "")
  foreach(library IN LISTS ARGN)
    if(TARGET ${library})
      list(APPEND library_arguments --library $<TARGET_FILE:${library}>)
      list(APPEND library_files $<TARGET_FILE:${library}>)
    else()
      string(MAKE_C_IDENTIFIER "KIVO_LAZY_FILE_${library}" variable)
      find_library(${variable} NAMES ${library})
      if(NOT ${variable})
        message(FATAL_ERROR "lazy library '${library}' not found")
      endif()
      list(APPEND library_arguments --library ${${variable}})
      list(APPEND library_files ${${variable}})
    endif()
  endforeach()
  set(${out_args} "${library_arguments}" PARENT_SCOPE)
  set(${out_files} "${library_files}" PARENT_SCOPE)
endfunction()

# A test binary (or any program that only wants a quicker start) that loads
# the program's lazy libraries on first use: every CTest test starts its
# binary anew, and the dynamic loader spent most of each start on libraries
# (FFmpeg's codecs alone bring a hundred) that most suites never call. Linked
# in one step by scripts/lazy-link.py, the target's linker launcher: the
# ordinary link as <target>-eager, the stubs made from it, the link again
# with them. A library the binary takes data from stays linked as usual.
# LAZY names the libraries (default: KIVO_LAZY_PROGRAM_LIBRARIES).
#   kivo_lazy_link(<target> [LAZY <libraries...>])
function(kivo_lazy_link target)
  cmake_parse_arguments(L "" "" "LAZY" ${ARGN})
  if(NOT KIVO_LAZY_LIBRARIES)
    return()
  endif()
  if(NOT L_LAZY)
    set(L_LAZY ${KIVO_LAZY_PROGRAM_LIBRARIES})
  endif()
  kivo_lazy_library_files(library_arguments library_files ${L_LAZY})
  # The launcher's own arguments go through a file: a launcher property does
  # not expand generator expressions, and a library of this build is named by one.
  set(options ${CMAKE_CURRENT_BINARY_DIR}/${target}_lazy_link_options.txt)
  list(JOIN library_arguments "\n" library_lines)
  file(GENERATE OUTPUT ${options} CONTENT "--cache\n${PROJECT_BINARY_DIR}/lazy-library-symbols\n${library_lines}\n")
  set_target_properties(${target} PROPERTIES CXX_LINKER_LAUNCHER
    "${KIVO_LAZY_PYTHON};${PROJECT_SOURCE_DIR}/scripts/lazy-link.py;--options;${options};--")
  # The resolver behind the stubs: an archive, so the first link, which
  # calls nothing in it, takes nothing from it.
  target_link_libraries(${target} PRIVATE KivoLazyLibraryRuntime ${CMAKE_DL_LIBS})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS
    ${PROJECT_SOURCE_DIR}/scripts/lazy-link.py ${PROJECT_SOURCE_DIR}/scripts/lazy-library-stubs.py ${options})
endfunction()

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

  kivo_lazy_library_files(library_arguments library_files ${L_LAZY})

  set(generator ${PROJECT_SOURCE_DIR}/scripts/lazy-library-stubs.py)
  set(stubs ${CMAKE_CURRENT_BINARY_DIR}/${name}_lazy_stubs.S)
  add_custom_command(OUTPUT ${stubs} ${sonames}
    COMMAND ${KIVO_LAZY_PYTHON} ${generator} --program $<TARGET_FILE:${eager}>
            ${library_arguments} --output ${stubs} --sonames ${sonames} --keep-refused-linked
            --cache ${PROJECT_BINARY_DIR}/lazy-library-symbols
    DEPENDS ${eager} ${generator} ${library_files}
    COMMENT "Lazy library stubs for ${name}"
    VERBATIM)
  target_sources(${name} PRIVATE ${stubs})
  target_link_libraries(${name} PRIVATE KivoLazyLibraryRuntime ${CMAKE_DL_LIBS})
  # The stubs come first on the line and define every function taken from a
  # lazy library, so --as-needed leaves the library itself out.
  target_link_options(${name} PRIVATE -Wl,--as-needed)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${KIVO_LAZY_PYTHON} ${generator} --check-needed $<TARGET_FILE:${name}> ${library_arguments}
            --sonames ${sonames}
    VERBATIM)
endfunction()

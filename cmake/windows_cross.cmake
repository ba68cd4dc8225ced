# A Windows build made on Linux with mingw-w64, whose programs and tests run
# under Wine. Included by the top-level CMakeLists.txt when the toolchain
# targets Windows from another system.

# The compiler's runtime DLLs (libstdc++, libgcc, winpthreads): found where
# the compiler keeps them, for the tests under Wine and for the zip.
set(QMX42R_MINGW_RUNTIME_DLLS)
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  set(_runtime_names libstdc++-6.dll libgcc_s_dw2-1.dll libwinpthread-1.dll)
else()
  set(_runtime_names libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
endif()
foreach(_name IN LISTS _runtime_names)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_name}
                  OUTPUT_VARIABLE _file OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(_file "${_file}" REALPATH)
  if(NOT EXISTS "${_file}")
    message(FATAL_ERROR "The compiler's runtime library ${_name} was not found (asked ${CMAKE_CXX_COMPILER}).")
  endif()
  list(APPEND QMX42R_MINGW_RUNTIME_DLLS "${_file}")
endforeach()

# Qt for Windows (scripts/qt-windows.sh) is named by CMAKE_PREFIX_PATH. The
# toolchain looks for the target's packages under its roots only, so each such
# folder becomes a root as well. Qt's code generators (moc, rcc, uic) are the
# build machine's own, of the same version.
list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH})
file(GLOB _host_qt_tools LIST_DIRECTORIES true /usr/lib/*-linux-gnu/cmake/Qt6CoreTools)
if(_host_qt_tools)
  list(GET _host_qt_tools 0 _host_qt_tools)
  get_filename_component(_host_qt_cmake "${_host_qt_tools}" DIRECTORY)
  set(QT_HOST_PATH /usr CACHE PATH "Where the build machine's Qt tools live")
  set(QT_HOST_PATH_CMAKE_DIR "${_host_qt_cmake}" CACHE PATH "The build machine's Qt CMake packages")
endif()

# <windows.h> must not define min and max over std::min and std::max.
add_compile_definitions(NOMINMAX)

# Paths compiled into the tests are read by Windows programs under Wine,
# where the Linux root is drive Z:.
set(QMX42R_TARGET_PATH_PREFIX "Z:")

# Benchmarks need Google Benchmark for the target and a quiet machine; they
# are measured on the Linux build.
set(QMX42R_BUILD_BENCH OFF CACHE BOOL "" FORCE)

# Wine: Debian's wine64 package puts its loader in /usr/lib/wine when the
# wrapper package is not installed; wine32 (of the i386 architecture) puts
# its 32-bit loader there as wine. 32-bit programs need that half and, on a
# kernel that refuses 32-bit Linux programs, a patched qemu-i386 (scripts/wine32 sets
# both up).
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  find_program(QMX42R_WINE_LOADER NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
else()
  find_program(QMX42R_WINE_LOADER NAMES wine NAMES_PER_DIR PATHS /usr/lib/wine NO_DEFAULT_PATH
               NO_CMAKE_FIND_ROOT_PATH)
endif()
find_program(QMX42R_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
# What makes a new prefix: the 64-bit loader where there is one (see
# wine_run.sh.in).
find_program(QMX42R_WINE64_LOADER NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(QMX42R_WINE64_LOADER)
  set(QMX42R_WINE_SETUP_LOADER "${QMX42R_WINE64_LOADER}")
else()
  set(QMX42R_WINE_SETUP_LOADER "${QMX42R_WINE_LOADER}")
endif()

# Folders Windows programs of this build search for DLLs (the PATH under
# Wine): the compiler's runtime, Qt's DLLs, and the simulated units, which the
# tool finds by their bare names as it would find the maker's.
set(QMX42R_WINE_DLL_DIRS)
foreach(_file IN LISTS QMX42R_MINGW_RUNTIME_DLLS)
  get_filename_component(_dir "${_file}" DIRECTORY)
  list(APPEND QMX42R_WINE_DLL_DIRS "${_dir}")
endforeach()
list(REMOVE_DUPLICATES QMX42R_WINE_DLL_DIRS)

if(QMX42R_WINE_LOADER AND QMX42R_WINESERVER AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(QMX42R_WINE_PREFIX "${PROJECT_BINARY_DIR}/wine/prefix")
  # Finished prefixes, kept outside the build folder and copied into a new
  # one (see wine_run.sh.in); empty: every prefix is made from nothing.
  if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(_cache_home "$ENV{XDG_CACHE_HOME}")
  else()
    set(_cache_home "$ENV{HOME}/.cache")
  endif()
  set(QMX42R_WINE_PREFIX_CACHE "${_cache_home}/qmx42r/wine-prefixes" CACHE PATH
      "Where finished Wine prefixes are kept for new build folders (empty: none)")
  # The emulator script is written once the Qt folders are known (see
  # qmx42r_write_wine_runner); its path is fixed now so that every target
  # created from here on gets it.
  set(CMAKE_CROSSCOMPILING_EMULATOR "${PROJECT_BINARY_DIR}/wine/run")
  set(QMX42R_WRITE_WINE_RUNNER ON)
elseif(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(_why "Wine's loader for this architecture was not found (for 32-bit programs run scripts/wine32)")
  if(QMX42R_BUILD_TESTS AND QMX42R_REQUIRE_ALL_TESTS)
    message(FATAL_ERROR "${_why}, so the Windows programs' tests cannot run (QMX42R_REQUIRE_ALL_TESTS is ON)")
  endif()
  message(WARNING "${_why}: the Windows programs are built but their tests cannot run here")
endif()

# Writes the emulator script with the DLL folders collected so far.
function(qmx42r_write_wine_runner)
  if(NOT QMX42R_WRITE_WINE_RUNNER)
    return()
  endif()
  set(_dirs ${QMX42R_WINE_DLL_DIRS} ${ARGN})
  set(_winepath)
  foreach(_dir IN LISTS _dirs)
    list(APPEND _winepath "${QMX42R_TARGET_PATH_PREFIX}${_dir}")
  endforeach()
  # Windows separates PATH entries with ';', which is also CMake's list
  # separator: the list is written as it is.
  set(QMX42R_WINEPATH "${_winepath}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/wine_run.sh.in ${PROJECT_BINARY_DIR}/wine/run
                 @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                 WORLD_READ WORLD_EXECUTE)
endfunction()

# The command line's header-only libraries come from Debian's packages for
# the build machine (libcli11-dev, nlohmann-json3-dev). Their folders alone
# are staged for the target: /usr/include as a whole must never be on a
# cross build's path, or the target would compile against the host's C
# library headers.
set(_staged_include "${PROJECT_BINARY_DIR}/staged/include")
foreach(_header_dir IN ITEMS CLI nlohmann)
  if(NOT EXISTS /usr/include/${_header_dir})
    message(FATAL_ERROR "/usr/include/${_header_dir} is missing (Debian packages libcli11-dev and nlohmann-json3-dev)")
  endif()
  file(COPY /usr/include/${_header_dir} DESTINATION ${_staged_include})
endforeach()
add_library(CLI11::CLI11 INTERFACE IMPORTED)
set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_staged_include})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_staged_include})

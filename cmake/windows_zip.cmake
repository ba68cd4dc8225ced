# The zip that runs on Windows (see cmake/windows/make_zip.sh), made with
# every build of the program: artefacts/qmx42r-tool-<version>-win64.zip.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(QMX42R_ZIP_NAME qmx42r-tool-${PROJECT_VERSION}-win64)
else()
  set(QMX42R_ZIP_NAME qmx42r-tool-${PROJECT_VERSION}-win32)
endif()
set(QMX42R_ZIP ${PROJECT_BINARY_DIR}/artefacts/${QMX42R_ZIP_NAME}.zip)
set(QMX42R_ZIP_STAGE ${PROJECT_BINARY_DIR}/zip/${QMX42R_ZIP_NAME})

get_target_property(_qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
get_filename_component(_qt_bin_dir "${_qt_core_dll}" DIRECTORY)
set(_dll_dirs ${_qt_bin_dir})
foreach(_file IN LISTS QMX42R_MINGW_RUNTIME_DLLS)
  get_filename_component(_dir "${_file}" DIRECTORY)
  list(APPEND _dll_dirs "${_dir}")
endforeach()
list(REMOVE_DUPLICATES _dll_dirs)

# The window against the simulated units: a launcher that starts the
# window's copy in simulated-units\ (see packaging/windows/demo_launcher.cpp).
# It needs nothing but Windows' own DLLs.
add_executable(qmx42r-demo WIN32 ${PROJECT_SOURCE_DIR}/packaging/windows/demo_launcher.cpp)
target_compile_options(qmx42r-demo PRIVATE -municode)
target_link_options(qmx42r-demo PRIVATE -municode -static)
qmx42r_warnings(qmx42r-demo)

# The window, the command line and, beside it, the command line's plot
# module, and the demo launcher.
set(_programs $<TARGET_FILE:qmx42r-tool> $<TARGET_FILE:qmx42r> $<TARGET_FILE:qmx42r_plot_module>
              $<TARGET_FILE:qmx42r-demo>)
set(_sims $<TARGET_FILE:qmx42r_sim> $<TARGET_FILE:qmx42r_driver_stub>)
# The tools that read the import tables and strip the copies come first on
# make_zip.sh's command line: missing, every argument after them would move
# up one place, and the script would take a source file for the folder it
# clears.
if(NOT CMAKE_OBJDUMP OR NOT CMAKE_STRIP)
  message(FATAL_ERROR "the Windows zip needs objdump and strip for the target "
                      "(CMAKE_OBJDUMP '${CMAKE_OBJDUMP}', CMAKE_STRIP '${CMAKE_STRIP}')")
endif()
add_custom_command(OUTPUT ${QMX42R_ZIP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/artefacts
  COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/windows/make_zip.sh "${CMAKE_OBJDUMP}" "${CMAKE_STRIP}" "${QMX42R_ZIP_STAGE}"
          "${QMX42R_ZIP}"
          "${PROJECT_SOURCE_DIR}/cmake/windows/README-Windows.txt" "${_sims}" "${_programs}" -- ${_dll_dirs}
  DEPENDS qmx42r-tool qmx42r qmx42r_plot_module qmx42r-demo qmx42r_sim qmx42r_driver_stub
          ${PROJECT_SOURCE_DIR}/cmake/windows/make_zip.sh
          ${PROJECT_SOURCE_DIR}/cmake/windows/README-Windows.txt ${PROJECT_SOURCE_DIR}/python/qmx42r_pymeasure.py
  COMMENT "Windows zip: ${QMX42R_ZIP}"
  VERBATIM)
add_custom_target(qmx42r_windows_zip ALL DEPENDS ${QMX42R_ZIP})

# The setup program made from the zip's folder with NSIS (see
# packaging/windows/installer.nsi): artefacts/qmx42r-tool-<version>-win64-setup.exe.
option(QMX42R_WINDOWS_INSTALLER "Make the Windows setup program with NSIS (makensis)" ON)
if(QMX42R_WINDOWS_INSTALLER)
  find_program(QMX42R_MAKENSIS makensis NO_CMAKE_FIND_ROOT_PATH)
  if(NOT QMX42R_MAKENSIS)
    message(FATAL_ERROR "makensis not found, so the Windows setup program cannot be made "
                        "(install the Debian package nsis, or configure with -DQMX42R_WINDOWS_INSTALLER=OFF)")
  endif()
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(_arch win64)
  else()
    set(_arch win32)
  endif()
  set(QMX42R_SETUP ${PROJECT_BINARY_DIR}/artefacts/qmx42r-tool-${PROJECT_VERSION}-${_arch}-setup.exe)
  set(_installer ${PROJECT_SOURCE_DIR}/packaging/windows)
  add_custom_command(OUTPUT ${QMX42R_SETUP}
    COMMAND sh ${_installer}/make_installer.sh "${QMX42R_MAKENSIS}" "${QMX42R_ZIP_STAGE}" "${PROJECT_VERSION}" ${_arch}
            "${PROJECT_BINARY_DIR}/app/qmx42r_tool.ico" "${QMX42R_SETUP}"
    DEPENDS ${QMX42R_ZIP} qmx42r-tool ${_installer}/make_installer.sh ${_installer}/installer.nsi
    COMMENT "Windows setup program: ${QMX42R_SETUP}"
    VERBATIM)
  add_custom_target(qmx42r_windows_installer ALL DEPENDS ${QMX42R_SETUP})
endif()

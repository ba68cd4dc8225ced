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

# The window, the command line and, beside it, the command line's plot module.
set(_programs $<TARGET_FILE:qmx42r-tool> $<TARGET_FILE:qmx42r> $<TARGET_FILE:qmx42r_plot_module>)
set(_sims $<TARGET_FILE:qmx42r_sim> $<TARGET_FILE:qmx42r_driver_stub>)
# The tool that reads the import tables comes first on make_zip.sh's command
# line: missing, every argument after it would move up one place, and the
# script would take a source file for the folder it clears.
if(NOT CMAKE_OBJDUMP)
  message(FATAL_ERROR "the Windows zip needs objdump for the target (CMAKE_OBJDUMP is empty)")
endif()
add_custom_command(OUTPUT ${QMX42R_ZIP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/artefacts
  COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/windows/make_zip.sh "${CMAKE_OBJDUMP}" "${QMX42R_ZIP_STAGE}" "${QMX42R_ZIP}"
          "${PROJECT_SOURCE_DIR}/cmake/windows/README-Windows.txt" "${_sims}" "${_programs}" -- ${_dll_dirs}
  DEPENDS qmx42r-tool qmx42r qmx42r_plot_module qmx42r_sim qmx42r_driver_stub ${PROJECT_SOURCE_DIR}/cmake/windows/make_zip.sh
          ${PROJECT_SOURCE_DIR}/cmake/windows/README-Windows.txt ${PROJECT_SOURCE_DIR}/python/qmx42r_pymeasure.py
  COMMENT "Windows zip: ${QMX42R_ZIP}"
  VERBATIM)
add_custom_target(qmx42r_windows_zip ALL DEPENDS ${QMX42R_ZIP})

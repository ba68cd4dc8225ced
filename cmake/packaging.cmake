# Installation and the Debian package, in one place.
#
# Install layout (relative to the prefix, GNU standard directories):
#   bin/qmx42r-tool, bin/qmx42r-tool-demo         the window and its demo launcher
#   <libdir>/qmx42r/sim/libQMX42R.so, libftd2xx.so the simulated units and driver stand-in
#   share/applications/*.desktop                   menu entries
#   share/icons/hicolor/<size>/apps/qmx42r-tool.*  the application icon
#   share/man/man1/*.1.gz                          manual pages
#   share/doc/qmx42r-tool/                         README and its pictures, LICENSE, copyright, changelog
#
# The simulated libraries live in a folder of their own that the system
# loader never searches, because the tool loads the device library by its
# bare name: a maker's library installed on the system must always be the
# one the plain qmx42r-tool finds. Only the demo launcher puts the folder on
# LD_LIBRARY_PATH.
#
# Rooms install their own targets with the destinations defined here;
# everything that is not a build target is installed below.

include(GNUInstallDirs)

set(QMX42R_PACKAGE_NAME qmx42r-tool)
set(QMX42R_INSTALL_SIM_DIR "${CMAKE_INSTALL_LIBDIR}/qmx42r/sim")
set(QMX42R_INSTALL_DOC_DIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/${QMX42R_PACKAGE_NAME}")
set(QMX42R_INSTALL_MAN1_DIR "${CMAKE_INSTALL_MANDIR}/man1")
set(QMX42R_PACKAGE_MAINTAINER "the QMX42R Tool developers <qmx42r-tool@users.noreply.example>"
    CACHE STRING "Maintainer named in the Debian package and its changelog")

# qmx42r_install_manpage(SOURCE [LINKS name.1 ...]): compresses the manual
# page SOURCE (a built file; its name is the page's, e.g. qmx42r-tool.1) the
# way Debian wants it (gzip -9n: no time stamp, so builds are reproducible)
# and installs it in man1, with each LINKS name as a symbolic link to it.
# Manual pages are installed on Linux only; elsewhere this does nothing.
function(qmx42r_install_manpage source)
  if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
  endif()
  cmake_parse_arguments(M "" "" "LINKS" ${ARGN})
  get_filename_component(page "${source}" NAME)
  set(compressed "${QMX42R_PACKAGING_BINARY_DIR}/${page}.gz")
  add_custom_command(OUTPUT "${compressed}"
    COMMAND "${QMX42R_GZIP}" -9nc "${source}" > "${compressed}"
    DEPENDS "${source}"
    COMMENT "Compressing the manual page ${page}"
    VERBATIM)
  string(MAKE_C_IDENTIFIER "qmx42r_manpage_${page}" target)
  add_custom_target(${target} ALL DEPENDS "${compressed}")
  install(FILES "${compressed}" DESTINATION "${QMX42R_INSTALL_MAN1_DIR}")
  foreach(link IN LISTS M_LINKS)
    file(CREATE_LINK "${page}.gz" "${QMX42R_PACKAGING_BINARY_DIR}/${link}.gz" SYMBOLIC)
    install(FILES "${QMX42R_PACKAGING_BINARY_DIR}/${link}.gz" DESTINATION "${QMX42R_INSTALL_MAN1_DIR}")
  endforeach()
endfunction()

# What follows is the Linux desktop's and Debian's; other systems get only
# the destinations above.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

# Directories an installation creates get the usual modes whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(QMX42R_PACKAGING_SOURCE_DIR "${PROJECT_SOURCE_DIR}/packaging")
set(QMX42R_PACKAGING_BINARY_DIR "${PROJECT_BINARY_DIR}/packaging")
file(MAKE_DIRECTORY "${QMX42R_PACKAGING_BINARY_DIR}")

find_program(QMX42R_GZIP gzip REQUIRED)

# The demo launcher finds the simulated libraries from its own place, so it
# needs their folder relative to bin/.
file(RELATIVE_PATH QMX42R_SIM_DIR_FROM_BIN
     "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBDIR}/qmx42r/sim")
configure_file("${QMX42R_PACKAGING_SOURCE_DIR}/qmx42r-tool-demo.in"
               "${QMX42R_PACKAGING_BINARY_DIR}/qmx42r-tool-demo" @ONLY)
install(PROGRAMS "${QMX42R_PACKAGING_BINARY_DIR}/qmx42r-tool-demo"
        DESTINATION "${CMAKE_INSTALL_BINDIR}")

# The window's manual page names the folder of the simulated units.
set(QMX42R_SIM_DIR "${CMAKE_INSTALL_FULL_LIBDIR}/qmx42r/sim")
configure_file("${QMX42R_PACKAGING_SOURCE_DIR}/qmx42r-tool.1"
               "${QMX42R_PACKAGING_BINARY_DIR}/qmx42r-tool.1" @ONLY)
qmx42r_install_manpage("${QMX42R_PACKAGING_BINARY_DIR}/qmx42r-tool.1" LINKS qmx42r-tool-demo.1)

install(FILES "${QMX42R_PACKAGING_SOURCE_DIR}/qmx42r-tool.desktop"
              "${QMX42R_PACKAGING_SOURCE_DIR}/qmx42r-tool-demo.desktop"
        DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/applications")

# The icon: the drawing itself for scalable themes, and pictures rendered
# from it at the sizes desktops ask for.
set(QMX42R_ICON_SVG "${QMX42R_PACKAGING_SOURCE_DIR}/qmx42r-tool.svg")
set(QMX42R_ICON_SIZES 16 22 24 32 48 64 128 256)
install(FILES "${QMX42R_ICON_SVG}"
        DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps")
find_program(QMX42R_RSVG_CONVERT rsvg-convert)
if(QMX42R_RSVG_CONVERT)
  set(icons)
  foreach(size IN LISTS QMX42R_ICON_SIZES)
    set(png "${QMX42R_PACKAGING_BINARY_DIR}/icons/${size}x${size}/qmx42r-tool.png")
    add_custom_command(OUTPUT "${png}"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${QMX42R_PACKAGING_BINARY_DIR}/icons/${size}x${size}"
      COMMAND "${QMX42R_RSVG_CONVERT}" -w ${size} -h ${size} -o "${png}" "${QMX42R_ICON_SVG}"
      DEPENDS "${QMX42R_ICON_SVG}"
      VERBATIM)
    list(APPEND icons "${png}")
    install(FILES "${png}"
            DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps")
  endforeach()
  add_custom_target(qmx42r_icons ALL DEPENDS ${icons})
else()
  message(WARNING "rsvg-convert (Debian package librsvg2-bin) not found: only the scalable icon is installed")
endif()

# Documentation, and the two files Debian wants of every package: the
# copyright (with the licence text taken from LICENSE) and the changelog.
install(FILES "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/LICENSE"
        DESTINATION "${QMX42R_INSTALL_DOC_DIR}")
# The README's pictures, where its links point.
install(DIRECTORY "${PROJECT_SOURCE_DIR}/docs/images" DESTINATION "${QMX42R_INSTALL_DOC_DIR}/docs"
        FILES_MATCHING PATTERN "*.png")

file(STRINGS "${PROJECT_SOURCE_DIR}/LICENSE" license_lines)
set(QMX42R_COPYRIGHT)
set(QMX42R_LICENSE_TEXT)
set(past_copyright FALSE)
foreach(line IN LISTS license_lines)
  if(line MATCHES "^Copyright \\(c\\) (.*)$")
    set(QMX42R_COPYRIGHT "${CMAKE_MATCH_1}")
    set(past_copyright TRUE)
  elseif(past_copyright)
    # Continuation lines of a Debian field: indented, an empty line as " .".
    if(line STREQUAL "")
      string(APPEND QMX42R_LICENSE_TEXT " .\n")
    else()
      string(APPEND QMX42R_LICENSE_TEXT " ${line}\n")
    endif()
  endif()
endforeach()
string(REGEX REPLACE "^ \\.\n" "" QMX42R_LICENSE_TEXT "${QMX42R_LICENSE_TEXT}")
string(REGEX REPLACE "\n$" "" QMX42R_LICENSE_TEXT "${QMX42R_LICENSE_TEXT}")
if(NOT QMX42R_COPYRIGHT OR NOT QMX42R_LICENSE_TEXT)
  message(FATAL_ERROR "LICENSE has no 'Copyright (c) ...' line followed by the licence text")
endif()
# Debian wants the copyright years and holder without the "(c)".
configure_file("${QMX42R_PACKAGING_SOURCE_DIR}/copyright.in"
               "${QMX42R_PACKAGING_BINARY_DIR}/copyright" @ONLY)
configure_file("${QMX42R_PACKAGING_SOURCE_DIR}/changelog.in"
               "${QMX42R_PACKAGING_BINARY_DIR}/changelog" @ONLY)
add_custom_command(OUTPUT "${QMX42R_PACKAGING_BINARY_DIR}/changelog.gz"
  COMMAND "${QMX42R_GZIP}" -9nc "${QMX42R_PACKAGING_BINARY_DIR}/changelog"
          > "${QMX42R_PACKAGING_BINARY_DIR}/changelog.gz"
  DEPENDS "${QMX42R_PACKAGING_BINARY_DIR}/changelog"
  VERBATIM)
add_custom_target(qmx42r_changelog ALL DEPENDS "${QMX42R_PACKAGING_BINARY_DIR}/changelog.gz")
install(FILES "${QMX42R_PACKAGING_BINARY_DIR}/copyright" "${QMX42R_PACKAGING_BINARY_DIR}/changelog.gz"
        DESTINATION "${QMX42R_INSTALL_DOC_DIR}")
# lintian's findings that are kept on purpose, each with its reason.
install(FILES "${QMX42R_PACKAGING_SOURCE_DIR}/lintian-overrides"
        DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides"
        RENAME "${QMX42R_PACKAGE_NAME}")

# The Debian package: `cpack -G DEB` in a build configured with
# CMAKE_INSTALL_PREFIX=/usr (scripts/package does it all). Its dependencies
# are found from the built binaries by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME "${QMX42R_PACKAGE_NAME}")
set(CPACK_PACKAGE_VENDOR "the QMX42R Tool developers")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "operator's window for QMX42R programmable voltage sources")
# The long description; CPack puts the summary above it and indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"The QMX42R Tool finds the QMX42R units attached to the PC, connects to one,
and either drives its output to a fixed voltage at once, or loads a
sequence of step voltages from a text file, shows it as a graph, writes it
into the unit's step memory and starts and follows runs.

The tool talks to units through the maker's device library, which is not
part of this package. Simulated units are included: qmx42r-tool-demo starts
the window against three of them.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QMX42R_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window asks for Japanese faces and substitutes these where they lack.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-ipafont-gothic)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)

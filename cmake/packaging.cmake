# Installation and the Debian package, in one place.
#
# Install layout (relative to the prefix, GNU standard directories):
#   bin/qmx42r-tool, bin/qmx42r-tool-demo         the window and its demo launcher
#   bin/qmx42r, bin/qmx42r-demo                   the command line and its demo launcher
#   <libdir>/qmx42r/libqmx42r_plot.so             the module behind `qmx42r plot`
#   <libdir>/qmx42r/sim/libQMX42R.so, libftd2xx.so the simulated units and driver stand-in
#   share/applications/*.desktop                   menu entries
#   share/icons/hicolor/<size>/apps/qmx42r-tool.*  the application icon
#   share/man/man1/*.1.gz                          manual pages
#   lib/systemd/system/qmx42r-serve.service        the instrument server as a service (not enabled)
#   share/doc/qmx42r-tool/                         README and its pictures, LICENSE, copyright, changelog,
#                                                  python/qmx42r_pymeasure.py
#
# The simulated libraries live in a folder of their own that the system
# loader never searches, because the tool loads the device library by its
# bare name: a maker's library installed on the system must always be the
# one the plain qmx42r-tool and qmx42r find. Only the demo launchers put the
# folder on LD_LIBRARY_PATH.
#
# Rooms install their own targets with the destinations defined here;
# everything that is not a build target is installed below.

include(GNUInstallDirs)

set(QMX42R_PACKAGE_NAME qmx42r-tool)
# The tool's private library folder (the plot module), and in it the
# simulated units' own.
set(QMX42R_INSTALL_PRIVATE_LIB_DIR "${CMAKE_INSTALL_LIBDIR}/qmx42r")
set(QMX42R_INSTALL_SIM_DIR "${QMX42R_INSTALL_PRIVATE_LIB_DIR}/sim")
set(QMX42R_INSTALL_DOC_DIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/${QMX42R_PACKAGE_NAME}")
set(QMX42R_INSTALL_MAN1_DIR "${CMAKE_INSTALL_MANDIR}/man1")
set(QMX42R_PACKAGE_MAINTAINER "the QMX42R Tool developers <qmx42r-tool@users.noreply.example>"
    CACHE STRING "Maintainer named in the Debian package and its changelog")

# Helpers for the rooms, which name their own manual pages and demo
# launchers. Manual pages and launchers are a Linux matter: elsewhere these
# do nothing.

# qmx42r_install_manpage(TEMPLATE [LINKS name.1 ...]): the hand-kept manual
# page TEMPLATE (named as the page, e.g. qmx42r-tool.1; @QMX42R_SIM_DIR@ in it
# becomes the simulated units' installed folder), compressed and installed
# in man1, with each LINKS name as a symbolic link to it.
function(qmx42r_install_manpage template)
  if(NOT QMX42R_INSTALLS_DESKTOP_FILES)
    return()
  endif()
  cmake_parse_arguments(M "" "" "LINKS" ${ARGN})
  get_filename_component(page "${template}" NAME)
  configure_file("${template}" "${QMX42R_PACKAGING_BINARY_DIR}/${page}" @ONLY)
  _qmx42r_compress_and_install_manpage("${QMX42R_PACKAGING_BINARY_DIR}/${page}" ${M_LINKS})
endfunction()

# qmx42r_install_help2man_page(TARGET INCLUDE template [LINKS name.1 ...]):
# the manual page of the program TARGET made by help2man from its --help and
# --version, with a COMMANDS section from each subcommand's --help, and the
# sections of the help2man include file INCLUDE (configured like a manual
# page template). Built with the program; not in sanitizer or cross builds,
# which are never installed.
function(qmx42r_install_help2man_page target)
  if(NOT QMX42R_INSTALLS_DESKTOP_FILES OR QMX42R_SANITIZE OR CMAKE_CROSSCOMPILING)
    return()
  endif()
  cmake_parse_arguments(M "" "INCLUDE" "LINKS" ${ARGN})
  find_program(QMX42R_HELP2MAN help2man)
  if(NOT QMX42R_HELP2MAN)
    message(WARNING "help2man not found: the manual page of ${target} is not made")
    return()
  endif()
  get_filename_component(include_name "${M_INCLUDE}" NAME)
  set(include "${QMX42R_PACKAGING_BINARY_DIR}/${include_name}")
  configure_file("${M_INCLUDE}" "${include}" @ONLY)
  set(commands "${QMX42R_PACKAGING_BINARY_DIR}/${target}-commands.h2m")
  set(page "${QMX42R_PACKAGING_BINARY_DIR}/${target}.1")
  add_custom_command(OUTPUT "${page}"
    COMMAND "${QMX42R_PACKAGING_SOURCE_DIR}/help2man_commands.sh" "$<TARGET_FILE:${target}>" "${commands}"
    # The page's date is the release's, not the build's, so that builds are
    # reproducible.
    COMMAND "${CMAKE_COMMAND}" -E env "SOURCE_DATE_EPOCH=${QMX42R_RELEASE_EPOCH}"
            "${QMX42R_HELP2MAN}" --no-info --no-discard-stderr
            "--include=${commands}" "--include=${include}" "--output=${page}" "$<TARGET_FILE:${target}>"
    DEPENDS ${target} "${include}" "${QMX42R_PACKAGING_SOURCE_DIR}/help2man_commands.sh"
    COMMENT "Making the manual page of ${target} from its --help"
    VERBATIM)
  _qmx42r_compress_and_install_manpage("${page}" ${M_LINKS})
endfunction()

# The page (a built file) compressed and installed, with its links (ARGN).
function(_qmx42r_compress_and_install_manpage page)
  get_filename_component(name "${page}" NAME)
  set(compressed "${page}.gz")
  # gzip -9n, as Debian wants it: no name or time stamp inside.
  add_custom_command(OUTPUT "${compressed}"
    COMMAND "${QMX42R_GZIP}" -9nc "${page}" > "${compressed}"
    DEPENDS "${page}"
    VERBATIM)
  string(MAKE_C_IDENTIFIER "qmx42r_manpage_${name}" custom_target)
  add_custom_target(${custom_target} ALL DEPENDS "${compressed}")
  install(FILES "${compressed}" DESTINATION "${QMX42R_INSTALL_MAN1_DIR}")
  foreach(link IN LISTS ARGN)
    file(CREATE_LINK "${name}.gz" "${QMX42R_PACKAGING_BINARY_DIR}/${link}.gz" SYMBOLIC)
    install(FILES "${QMX42R_PACKAGING_BINARY_DIR}/${link}.gz" DESTINATION "${QMX42R_INSTALL_MAN1_DIR}")
  endforeach()
endfunction()

# qmx42r_install_demo_launcher(PROGRAM): bin/PROGRAM-demo, which starts the
# installed PROGRAM against the simulated units.
function(qmx42r_install_demo_launcher program)
  if(NOT QMX42R_INSTALLS_DESKTOP_FILES)
    return()
  endif()
  set(QMX42R_DEMO_PROGRAM "${program}")
  configure_file("${QMX42R_PACKAGING_SOURCE_DIR}/demo-launcher.in"
                 "${QMX42R_PACKAGING_BINARY_DIR}/${program}-demo" @ONLY)
  install(PROGRAMS "${QMX42R_PACKAGING_BINARY_DIR}/${program}-demo" DESTINATION "${CMAKE_INSTALL_BINDIR}")
endfunction()

# What follows is the Linux desktop's and Debian's; other systems get only
# the destinations above.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(QMX42R_INSTALLS_DESKTOP_FILES FALSE)
  return()
endif()
set(QMX42R_INSTALLS_DESKTOP_FILES TRUE)

# Directories an installation creates get the usual modes whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(QMX42R_PACKAGING_SOURCE_DIR "${PROJECT_SOURCE_DIR}/packaging")
set(QMX42R_PACKAGING_BINARY_DIR "${PROJECT_BINARY_DIR}/packaging")
file(MAKE_DIRECTORY "${QMX42R_PACKAGING_BINARY_DIR}")

find_program(QMX42R_GZIP gzip REQUIRED)

# Where the demo launchers find the simulated libraries from their own
# place, and the folder the manual pages name.
set(QMX42R_SIM_DIR "${CMAKE_INSTALL_PREFIX}/${QMX42R_INSTALL_SIM_DIR}")
file(RELATIVE_PATH QMX42R_SIM_DIR_FROM_BIN "${CMAKE_INSTALL_FULL_BINDIR}" "${QMX42R_SIM_DIR}")
# The date of this release, that of the changelog's entry, for what is made
# at build time: generated pages then do not change with the day of the build.
file(STRINGS "${QMX42R_PACKAGING_SOURCE_DIR}/changelog.in" release_line REGEX "^ -- .*  " LIMIT_COUNT 1)
string(REGEX REPLACE "^ -- .*  " "" release_date "${release_line}")
execute_process(COMMAND date -u -d "${release_date}" +%s
                OUTPUT_VARIABLE QMX42R_RELEASE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE date_status)
if(NOT date_status EQUAL 0 OR NOT QMX42R_RELEASE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "packaging/changelog.in: no readable date in its entry's last line ('${release_line}')")
endif()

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

# The instrument server as a system service, not enabled: an operator turns
# it on with systemctl. systemd's own folder for packaged units, whatever the
# library folder is.
install(FILES "${QMX42R_PACKAGING_SOURCE_DIR}/qmx42r-serve.service" DESTINATION "lib/systemd/system")

# Documentation, and the two files Debian wants of every package: the
# copyright (with the licence text taken from LICENSE) and the changelog.
install(FILES "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/LICENSE"
        DESTINATION "${QMX42R_INSTALL_DOC_DIR}")
# The README's pictures and example, where its links point.
install(DIRECTORY "${PROJECT_SOURCE_DIR}/docs/images" DESTINATION "${QMX42R_INSTALL_DOC_DIR}/docs"
        FILES_MATCHING PATTERN "*.png")
install(DIRECTORY "${PROJECT_SOURCE_DIR}/docs/examples" DESTINATION "${QMX42R_INSTALL_DOC_DIR}/docs")
install(FILES "${PROJECT_SOURCE_DIR}/docs/architecture.md" DESTINATION "${QMX42R_INSTALL_DOC_DIR}/docs")
# The PyMeasure instrument class the README's examples use.
install(FILES "${PROJECT_SOURCE_DIR}/python/qmx42r_pymeasure.py" DESTINATION "${QMX42R_INSTALL_DOC_DIR}/python")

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
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "window and command line for QMX42R programmable voltage sources")
# The long description; CPack puts the summary above it and indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"The QMX42R Tool finds the QMX42R units attached to the PC, connects to one,
and either drives its output to a fixed voltage at once, or loads a
sequence of step voltages from a text file, shows it as a graph, writes it
into the unit's step memory and starts and follows runs. The command line
qmx42r does the same from scripts, and draws a step file's graph as a PNG.

The tool talks to units through the maker's device library, which is not
part of this package. Simulated units are included: qmx42r-tool-demo and
qmx42r-demo start the window and the command line against three of them.")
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

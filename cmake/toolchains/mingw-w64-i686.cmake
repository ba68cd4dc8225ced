# 32-bit Windows with Debian's mingw-w64 (posix threads). The device library's
# entry points are stdcall here.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QMX42R_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

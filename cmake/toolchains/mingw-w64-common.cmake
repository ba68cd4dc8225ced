# Shared part of the mingw-w64 cross toolchains. The including file sets
# QMX42R_MINGW_TRIPLE before including this one.
#
# The posix-thread compilers are named explicitly: GCC 12's win32 thread model
# has no std::thread or std::mutex, and the unsuffixed names follow whatever
# the machine's alternatives happen to point at.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${QMX42R_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QMX42R_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QMX42R_MINGW_TRIPLE}-windres)

# Libraries and headers come from the target's root only; programs (moc, rcc,
# the host's tools) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${QMX42R_MINGW_TRIPLE})
list(APPEND CMAKE_FIND_ROOT_PATH ${QMX42R_MINGW_EXTRA_ROOTS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

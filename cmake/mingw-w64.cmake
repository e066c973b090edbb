# Cross-building for 64-bit Windows with Debian's mingw-w64 (the posix
# threads variant: std::thread and std::mutex need it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(DW_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DW_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DW_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${DW_MINGW_HOST}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${DW_MINGW_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Tests run the .exe files under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

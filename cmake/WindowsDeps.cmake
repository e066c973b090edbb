# The libraries of the Windows cross-build (cmake/mingw-w64.cmake): zlib from
# Debian's mingw package, the rest from tools/install-windows-deps.sh.
execute_process(COMMAND sh "${PROJECT_SOURCE_DIR}/tools/install-windows-deps.sh" --where
                OUTPUT_VARIABLE dw_default_deps OUTPUT_STRIP_TRAILING_WHITESPACE)
set(DW_WINDOWS_DEPS "${dw_default_deps}" CACHE PATH
    "Prefix of the libraries cross-built by tools/install-windows-deps.sh")
list(APPEND CMAKE_FIND_ROOT_PATH "${DW_WINDOWS_DEPS}")

# The POSIX calls Windows' C runtime lacks, before every source file.
add_compile_options("SHELL:-include ${PROJECT_SOURCE_DIR}/src/platform/win/PosixCompat.h")
add_compile_definitions(_POSIX_C_SOURCE=200809L _POSIX_THREAD_SAFE_FUNCTIONS)

# One .exe that needs no DLL beside it, the C++ runtime included.
add_link_options(-static)
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
find_package(BZip2 REQUIRED)

# dw_static_library(TARGET LIBRARY HEADER): an imported target under the
# name the Linux build gets from pkg-config, so the layers link the same.
function(dw_static_library target library header)
  find_library(${target}_LIB NAMES ${library} REQUIRED)
  find_path(${target}_INCLUDE ${header} REQUIRED)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES INTERFACE_LINK_LIBRARIES "${${target}_LIB}"
                                             INTERFACE_INCLUDE_DIRECTORIES "${${target}_INCLUDE}")
endfunction()
dw_static_library(PkgConfig::LZMA liblzma.a lzma.h)
set_property(TARGET PkgConfig::LZMA APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS LZMA_API_STATIC)
dw_static_library(PkgConfig::ZSTD libzstd.a zstd.h)
dw_static_library(PkgConfig::XXHASH libxxhash.a xxhash.h)
find_path(CLI11_INCLUDE CLI/CLI.hpp REQUIRED)
add_library(CLI11::CLI11 INTERFACE IMPORTED GLOBAL)
set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${CLI11_INCLUDE}")

# Linux-only: ISA-L (gzip falls back to zlib), libext2fs (a backup of only
# the blocks an ext2/3/4 file system uses), libblkid (labels and partition
# types read from the medium) and FUSE (the faulty-card tests).
set(DW_HAVE_ISAL 0)
set(DW_HAVE_EXT2FS 0)
add_library(PkgConfig::ISAL INTERFACE IMPORTED GLOBAL)
add_library(PkgConfig::EXT2FS INTERFACE IMPORTED GLOBAL)
add_library(PkgConfig::BLKID INTERFACE IMPORTED GLOBAL)
message(STATUS "Windows build: gzip through zlib (no ISA-L); used-blocks backups of ext2/3/4, "
               "labels read by libblkid and the FUSE fault tests are Linux-only and left out; "
               "texts in English only (no gettext in mingw)")

# The desktop program only where a Qt for Windows is found.
if(DW_BUILD_GUI)
  find_package(Qt6 QUIET COMPONENTS Widgets Test)
  if(NOT Qt6_FOUND)
    message(STATUS "Windows build: no Qt 6 for Windows found; the desktop program is left out")
    set(DW_BUILD_GUI OFF)
  endif()
endif()

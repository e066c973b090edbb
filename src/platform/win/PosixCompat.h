#pragma once
// The POSIX calls on open descriptors that the Windows C runtime lacks,
// given their Windows meaning (PosixCompat.cpp). The Windows build includes
// this before every source file, so the core's portable code reads the same.
#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

// Transfers at an offset that leave the descriptor's position where it was.
ssize_t pread(int fd, void* buffer, size_t count, int64_t offset);
ssize_t pwrite(int fd, const void* buffer, size_t count, int64_t offset);
// FlushFileBuffers: what was written is on the medium when it returns.
int fsync(int fd);
int fdatasync(int fd);

// Errors Linux has and Windows never gives (its errors map to others here):
// numbers of their own, so that switches over both still compile.
#ifndef ENOMEDIUM
#define ENOMEDIUM 2001
#endif
#ifndef EDQUOT
#define EDQUOT 2002
#endif

#ifndef O_CLOEXEC
#define O_CLOEXEC 0 // descriptors of the C runtime are not inherited by programs it does not start itself
#endif
#endif

#pragma once
// Where the running program was installed, found from its own executable, so
// the same build serves any PREFIX (make install) and the Debian package
// without compiled-in paths.
#include <optional>
#include <string>

namespace platform {

// The real path of the running executable.
std::string ExecutablePath();

// PREFIX when the executable is PREFIX/bin/NAME and PREFIX holds the file
// relativePath (such as "share/man/man1/drivewright-cli.1.gz"); that file's
// full path then, nullopt when the program runs from its build tree.
std::optional<std::string> InstalledFile(const std::string& relativePath,
                                         const std::string& executable = ExecutablePath());

} // namespace platform

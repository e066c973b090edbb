#pragma once
// The checks and questions of an advanced copy, shared by the dialog and the
// command line so both say exactly the same.
#include <optional>
#include <string>

// The first failing check's message, or nullopt when the copy may go on.
std::optional<std::string> ValidateCopyLocations(const std::string& source, const std::string& destination);

// First question: what is copied where.
std::string CopyConfirmationText(const std::string& source, const std::string& destination);

// Second question: the destination will be overwritten.
std::string OverwriteWarningText(const std::string& destination);

// The name stored in a gzip header: the file-name part of a Location (after
// its last \ or : or /) without a trailing ".gz", or "image.img" when that
// leaves nothing.
std::string GzipNameOf(const std::string& location);

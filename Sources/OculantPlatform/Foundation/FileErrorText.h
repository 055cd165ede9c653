#pragma once

#include "OculantPlatform/Foundation/Files.h"

#include <exception>
#include <string>

namespace oculant {

// The user's words for a failed file operation: what happened, with the path it concerned, and
// what to do about it, each sentence ending with a full stop. It starts in lower case, to follow
// a fixed beginning such as "Couldn't save settings: ": "the disk is full (<path>). Free some
// space and try again."
std::string fileErrorText(const FileError& error);

// The words for whatever a saver or reader threw: fileErrorText for a FileError, the error's own
// text (already the user's words) otherwise.
std::string failureText(const std::exception& error);

} // namespace oculant

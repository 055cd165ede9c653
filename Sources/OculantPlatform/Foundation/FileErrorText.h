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

// What happened alone, without what to do about it: for a file already moved out of the way,
// where advice to move it would be wrong. "something other than a file is in its place (<path>)."
std::string fileFaultText(const FileError& error);

// The words for whatever a saver or reader threw: fileErrorText for a FileError, the error's own
// text (already the user's words) otherwise.
std::string failureText(const std::exception& error);
// The same with fileFaultText for a FileError.
std::string faultText(const std::exception& error);

} // namespace oculant

/*
 * Turns a `FileError` into user-facing text. `wordsFor` picks a sentence from the error's kind, or
 * for system errors from its errno value; the public functions either join that sentence with its
 * advice or return it alone. The `std::exception` overloads fall back to `what()` for every other
 * error.
 */
#include "OculantPlatform/Foundation/FileErrorText.h"

#include <cerrno>
#include <cstring>

namespace oculant {

namespace {

// " (<path>)" when the path is known.
std::string where(const FileError& error) {
    return error.path().empty() ? std::string() : " (" + error.path().string() + ")";
}

std::string systemText(int errorNumber) {
    // Lowercases an ASCII capital first letter, so the system's words read inside a sentence, as
    // after "the system reported an error: ".
    std::string text = std::strerror(errorNumber);
    if (!text.empty() && text.front() >= 'A' && text.front() <= 'Z')
        text.front() = static_cast<char>(text.front() - 'A' + 'a');
    return text;
}

// What happened, with the path, and what to do about it (empty when there is nothing to do).
struct Words {
    std::string what;
    std::string todo;
};

Words wordsFor(const FileError& error) {
    const std::string at = where(error);
    const std::string moveAway = "Move it away and try again.";
    // Kinds other than `system` are answered without looking at the error number.
    switch (error.kind()) {
    case FileError::Kind::missing: return {"the file is missing" + at + ".", ""};
    case FileError::Kind::notRegularFile: return {"something other than a file is in its place" + at + ".", moveAway};
    case FileError::Kind::tooLarge: return {"the file is too large to read" + at + ".", ""};
    case FileError::Kind::system: break;
    }
    // Paired cases share one sentence and one piece of advice; each sentence ends with the path,
    // when known, and a full stop.
    switch (error.errorNumber()) {
    case ENOSPC:
    case EDQUOT: return {"the disk is full" + at + ".", "Free some space and try again."};
    case EACCES:
    case EPERM:
        return {"Oculant isn't allowed to use the file" + at + ".", "Check the permissions of the file and its folder."};
    case EROFS: return {"the disk is read-only" + at + ".", ""};
    case EISDIR: return {"a folder is in the way" + at + ".", moveAway};
    case ENOTDIR: return {"a file is in the way where a folder belongs" + at + ".", moveAway};
    case ELOOP: return {"a symbolic link is in the way" + at + ".", moveAway};
    case EWOULDBLOCK: // only a repair of the folder held by another process (SetAsideBusy)
        return {"another Oculant process is repairing its folder" + at + ".", "Try again in a moment."};
    case ENOENT: return {"the file or its folder is missing" + at + ".", ""};
    case EIO: return {"the disk reported an error" + at + ".", "Check the disk and try again."};
    case EMFILE:
    case ENFILE: return {"too many files are open" + at + ".", "Quit some applications and try again."};
    case ENAMETOOLONG: return {"the path is too long" + at + ".", ""};
    case EFBIG: return {"the file is too large" + at + ".", ""};
    default:
        // A text of the thrower's own (not the system's words for the number) already says it.
        if (at.empty())
            return {error.what(), ""};
        return {"the system reported an error: " + systemText(error.errorNumber()) + at + ".", ""};
    }
}

} // namespace

std::string fileErrorText(const FileError& error) {
    Words words = wordsFor(error);
    // Joins sentence and advice with one space, or returns the sentence alone when there is no
    // advice.
    return words.todo.empty() ? std::move(words.what) : words.what + " " + words.todo;
}

std::string fileFaultText(const FileError& error) {
    return wordsFor(error).what;
}

std::string failureText(const std::exception& error) {
    // Only a `FileError` gets the worded text; any other exception gives its `what()` unchanged.
    if (const auto* file = dynamic_cast<const FileError*>(&error))
        return fileErrorText(*file);
    return error.what();
}

std::string faultText(const std::exception& error) {
    // Like `failureText`, but without the advice.
    if (const auto* file = dynamic_cast<const FileError*>(&error))
        return fileFaultText(*file);
    return error.what();
}

} // namespace oculant

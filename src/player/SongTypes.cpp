/*
 * Turns the reason a song failed to open into one line of text. A small table maps chosen errno
 * values to fixed wording, and both public functions consult it: one returns static strings alone,
 * the other asks the system for its own text when the table has no entry.
 */
#include "player/SongTypes.hpp"

#include <cerrno>
#include <cstring>

namespace quorv {

namespace {

// The system errors a song's file meets, each with its line.
struct CannotOpenText {
    int systemError;
    const char* text;
};
constexpr CannotOpenText kCannotOpenTexts[] = {
    {ENOENT, "cannot open: No such file or directory"},
    {EACCES, "cannot open: Permission denied"},
    {EPERM, "cannot open: Permission denied"},
    {EISDIR, "cannot open: Is a directory"},
    {EFBIG, "cannot open: File too large"},
};

// Linear search; null means the errno has no fixed line, which both callers test for.
const char* cannotOpenText(int systemError) {
    for (const CannotOpenText& entry : kCannotOpenTexts) {
        if (entry.systemError == systemError) {
            return entry.text;
        }
    }
    return nullptr;
}

}  // namespace

const char* openErrorText(OpenError error, int systemError) {
    switch (error) {
    case OpenError::None:
        return "no error";
    case OpenError::CannotOpen: {
        const char* text = cannotOpenText(systemError);
        return text != nullptr ? text : "cannot open: the file could not be read";
    }
    case OpenError::TooShort:
        return "not a GYM song: shorter than 4 bytes";
    case OpenError::TruncatedHeader:
        return "not a GYM song: GYMX header is truncated";
    case OpenError::PackedCorrupt:
        return "packed payload is corrupt";
    case OpenError::OutOfMemory:
        return "out of memory";
    case OpenError::NotASong:
        return "not a GYM song: no frames";
    case OpenError::VgmTruncated:
        return "not a VGM song: the header is cut short";
    case OpenError::VgzCorrupt:
        return "not a VGZ song: the gzip data is damaged";
    case OpenError::VgzTooLarge:
        return "not a VGZ song: it unpacks to more than 64 MiB";
    }
    return "unknown error";
}

std::string describeOpenError(OpenError error, int systemError) {
    // An errno of 0 carries no reason, so it skips strerror and gets the general line below.
    // ENOENT is in the table and keeps its fixed wording, while EIO is not and goes to strerror.
    if (error == OpenError::CannotOpen && systemError != 0 && cannotOpenText(systemError) == nullptr) {
        // Joining into a std::string copies the text at once, since a later strerror call may
        // overwrite its buffer.
        return std::string("cannot open: ") + std::strerror(systemError);
    }
    return openErrorText(error, systemError);
}

}  // namespace quorv

#include "player/SongTypes.hpp"

#include <cstring>

namespace quorv {

std::string describeOpenError(OpenError error, int systemError) {
    switch (error) {
        case OpenError::None:
            return "no error";
        case OpenError::CannotOpen:
            return std::string("cannot open: ") + std::strerror(systemError);
        case OpenError::TooShort:
            return "not a GYM song: shorter than 4 bytes";
        case OpenError::TruncatedHeader:
            return "not a GYM song: GYMX header is truncated";
        case OpenError::PackedCorrupt:
            return "packed payload is corrupt";
        case OpenError::OutOfMemory:
            return "out of memory";
    }
    return "unknown error";
}

}  // namespace quorv

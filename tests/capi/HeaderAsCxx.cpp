// The public header compiles as C++ with the pedantic warnings as errors, and its functions link
// with C names.
#include <quorv/quorv.h>

static_assert(QUORV_VERSION_MAJOR == 0, "the header's version macros are integers");

extern "C" const char* quorvVersionFromCxx() { return quorv_version(); }

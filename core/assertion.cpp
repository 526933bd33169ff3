#include "assertion.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

void assertion_failed(const char *file, int line, const char *expression)
{
    // Name the file, not the build machine's path to it.
    const char *slash = std::strrchr(file, '/');
    const char *name = slash ? slash + 1 : file;
    std::fprintf(stderr, "\nASSERTION FAILED: File: %s; Line: %d; Expression: (%s)\n", name, line,
                 expression);
    std::fflush(stderr);
    std::abort();
}

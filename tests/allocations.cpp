// Replacements for the global allocation functions. They live in a file of
// their own so the compiler never inlines them into code that also sees the
// standard ones.
#include "allocations.h"

#include <cstdlib>
#include <new>

namespace {
long count = 0;
}

long allocations() { return count; }

void *operator new(std::size_t size)
{
    count++;
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

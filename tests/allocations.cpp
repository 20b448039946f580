// The counting allocation functions. They live in a file of their own so the
// compiler never inlines them into code that also sees the standard ones.
//
// The test is linked with --wrap for malloc, calloc and realloc: every call
// to them from the test's own objects, MergeSort's included, comes here,
// and __real_ names the C library's own. The replaced operator new goes
// through malloc, so it is counted here too.
#include "allocations.h"

#include <cstdlib>
#include <new>

namespace {
long count = 0;
}

// The names are the linker's, reserved as they are.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" {
void *__real_malloc(std::size_t size);
void *__real_calloc(std::size_t n, std::size_t size);
void *__real_realloc(void *p, std::size_t size);

void *__wrap_malloc(std::size_t size)
{
    count++;
    return __real_malloc(size);
}

void *__wrap_calloc(std::size_t n, std::size_t size)
{
    count++;
    return __real_calloc(n, size);
}

void *__wrap_realloc(void *p, std::size_t size)
{
    count++;
    return __real_realloc(p, size);
}
}
// NOLINTEND(bugprone-reserved-identifier)

long allocations() { return count; }

void *operator new(std::size_t size)
{
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

// Counts every allocation made in the test binary, through operator new or
// straight through malloc, calloc or realloc, so that a test can show a
// piece of code reaches for no heap memory at all.
#pragma once

long allocations();

// Counts every allocation made through operator new in the test binary, so
// that a test can show a piece of code reaches for no heap memory at all.
#pragma once

long allocations();

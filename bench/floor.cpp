// The floor of any program doing mergesort's job: it reads its whole input
// and writes one line, with nothing else in the process to start up.
#include <unistd.h>

int main()
{
    char buf[4096];
    while (read(0, buf, sizeof buf) > 0) {
    }
    static const char line[] = "1 2 3\n";
    return write(1, line, sizeof line - 1) == sizeof line - 1 ? 0 : 1;
}

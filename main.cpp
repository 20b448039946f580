// mergesort: asks for a count and up to 20 integers, prints the list as
// entered, sorts it with a recursive top-down merge sort and prints it again.

#include <cstdio>
#include <iostream>

constexpr int NMAX = 20; // capacity of a and tmp

int n;
int a[NMAX];
int tmp[NMAX]; // scratch for every merge; only MergeSort touches it

void citire();
void afisare();
void MergeSort(int v[], int st, int dr);

int main()
{
    citire();
    afisare();
    // Shorter lists are sorted already, and n - 1 would overflow at the
    // smallest count.
    if (n >= 2)
        MergeSort(a, 0, n - 1);
    afisare();

    // End of input and malformed input are part of the dialogue; a stream
    // that cannot be read or written is a failure. The C streams' error
    // flags tell a failed read from the end of input, and keep a failed
    // flush that a C++ library may not report at a terminal.
    const bool unread = std::ferror(stdin) != 0;
    const bool unwritten = !std::cout || std::ferror(stdout) != 0;
    if (unread)
        std::cerr << "mergesort: read error\n";
    if (unwritten)
        std::cerr << "mergesort: write error\n";
    const bool unsaid = !std::cerr || std::ferror(stderr) != 0;
    return unread || unwritten || unsaid ? 1 : 0;
}

// Reads the count and the values, prompting for each. cin is tied to cout,
// so every prompt is flushed before the read that answers it.
void citire()
{
    std::cout << "n=";
    std::cin >> n;
    // A larger count reads at most NMAX values, fewer when the input ends
    // or fails first. The note is one literal and goes out in one write, so
    // no other writer's line lands inside it.
    if (n > NMAX) {
        static_assert(NMAX == 20, "the note names the capacity");
        std::cerr << "mergesort: the count is above 20; at most 20 values are "
                     "read\n";
        n = NMAX;
    }
    for (int i = 0; i < n; i++) {
        std::cout << "a[" << i << "]=";
        std::cin >> a[i];
    }
}

// Prints the list on one line, each value followed by a space. The line is
// flushed only at its end, so it leaves in one write, as the note does.
void afisare()
{
    for (int i = 0; i < n; i++)
        std::cout << a[i] << ' ';
    std::cout << std::endl;
}

// Sorts v[st..dr] in place. The merge goes into tmp and is copied back
// before returning, so one scratch array serves every level of recursion.
void MergeSort(int v[], int st, int dr)
{
    if (st >= dr)
        return;

    int m = (st + dr) / 2;
    MergeSort(v, st, m);
    MergeSort(v, m + 1, dr);

    int i = st, j = m + 1, k = 0;
    while (i <= m && j <= dr) {
        if (v[i] < v[j])
            tmp[k++] = v[i++];
        else
            tmp[k++] = v[j++];
    }
    while (i <= m)
        tmp[k++] = v[i++];
    while (j <= dr)
        tmp[k++] = v[j++];

    for (i = 0; i < k; i++)
        v[st + i] = tmp[i];
}

#include "terminal.h"

#include "child.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The system call that a process is in: the first word of
// /proc/PID/syscall, which says "running" while it runs (-1 here). A file
// that cannot be read is the environment's doing: the row cannot watch.
long call_of(const std::string &proc)
{
    const std::string path = proc + "/syscall";
    const Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    char text[32] = {};
    if (fd.get() < 0 || read(fd.get(), text, sizeof text - 1) < 0)
        throw Unavailable("the call the program waits in cannot be seen: " +
                          path + ": " + std::strerror(errno));
    return std::isdigit(static_cast<unsigned char>(text[0])) != 0
               ? std::strtol(text, nullptr, 10)
               : -1;
}

// Waits until the program is asleep in the system call numbered `call`.
// The kernel marks no event for a process going to sleep in a call, so
// this looks at /proc, less often the longer it takes: one look a
// millisecond at first, one every 32 at most, sleeping in between on the
// pidfd, which an exit wakes at once: on one busy CPU, looks a millisecond
// apart would keep taking it from the program they wait for. Throws when
// the program has ended first; false at the deadline.
bool wait_asleep_in(const Child &child, long call, Deadline &deadline)
{
    if (child.proc().empty())
        throw Unavailable(child.unwatched());
    for (int ms = 1; call_of(child.proc()) != call; ms = std::min(2 * ms, 32)) {
        const int next_look = deadline.look_ms();
        if (next_look == 0) {
            deadline.time_out();
            return false;
        }
        pollfd p{child.pidfd(), POLLIN, 0};
        if (poll(&p, child.pidfd() < 0 ? 0 : 1, std::min(ms, next_look)) > 0)
            throw std::runtime_error("the program ended before it waited "
                                     "in call " +
                                     std::to_string(call));
    }
    return true;
}

// A command in MERGESORT_RUN_UNDER that runs the program in a process of its
// own, as timeout, strace or a shell that forks do, is what the harness
// started and watches: the call it waits in is not the program's, and what
// it does at the hang-up is its own. Such a run cannot be watched.
void watch_the_program_itself(const Child &child)
{
    if (run_under().empty())
        return;
    std::vector<Found> below;
    std::string why;
    if (child.proc().empty())
        throw Unavailable(child.unwatched());
    if (!children(child.proc(), below, why))
        throw Unavailable("whether MERGESORT_RUN_UNDER's command runs the "
                          "program in a process of its own cannot be seen: " +
                          why);
    if (!below.empty())
        throw Unavailable("MERGESORT_RUN_UNDER's " + named(child.proc()) +
                          " runs the program in a process of its own, " +
                          named(below[0].proc) +
                          ", so the call the program waits in cannot be "
                          "watched");
}

} // namespace

Outcome hang_up(const AtTerminal &t)
{
    Fd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (master.get() < 0 || grantpt(master.get()) != 0 ||
        unlockpt(master.get()) != 0)
        fail("opening a pseudo-terminal");
    const char *name = ptsname(master.get());
    if (name == nullptr)
        fail("ptsname");
    // O_NOCTTY: the terminal becomes the child's, never this process's.
    Fd terminal = open_or_fail(name, O_RDWR | O_NOCTTY);
    // Read by the program only in place of the terminal, but always written
    // to after the hang-up; our end non-blocking, so that each answer has a
    // deadline.
    Pipe input;
    set_non_blocking(input.write_end.get());
    Pipe out; // used only in place of the terminal
    Pipe err;
    Streams streams;
    streams.ignored = t.ignored;
    Child child(t.input_from_pipe ? input.read_end.get() : terminal.get(),
                t.output_to_pipe ? out.write_end.get() : terminal.get(),
                err.write_end.get(), streams, t.input_from_pipe ? 1 : 0);
    terminal.reset();
    input.read_end.reset();
    out.write_end.reset();
    err.write_end.reset();

    // A deadline for each step, as the program waits for the harness
    // between them, which is not the program's time.
    Outcome o;
    const int shown = t.output_to_pipe ? out.read_end.get() : master.get();
    Deadline first = Deadline::since_start(child, "awaiting the first prompt");
    read_until(shown, o.out, "n=", first);
    if (!ends_with(o.out, "n="))
        throw std::runtime_error("awaited the first prompt, got " + o.out +
                                 "; " + child.doing());
    Deadline typing(child, "typing " + t.typed);
    write_all(t.input_from_pipe ? input.write_end.get() : master.get(), t.typed,
              typing);
    const std::string before = "n=" + t.awaited;
    Deadline awaiting(child, "awaiting " + before);
    read_until(shown, o.out, before, awaiting);
    if (!ends_with(o.out, before))
        throw std::runtime_error("before the hang-up: awaited " + before +
                                 ", got " + o.out + "; " + child.doing());
    watch_the_program_itself(child);
    const long call = t.blocked == Blocked::reading ? SYS_read : SYS_write;
    Deadline asleep(child, "awaiting the program asleep in system call " +
                               std::to_string(call));
    if (!wait_asleep_in(child, call, asleep)) {
        o.status = kTimedOut;
        return o;
    }
    master.reset(); // the last descriptor of the master: the hang-up
    Deadline after(child, "after the hang-up");
    write_all(input.write_end.get(), t.after, after);
    std::vector<Live> live{{err.read_end.get(), &o.err}};
    if (t.output_to_pipe)
        live.push_back({out.read_end.get(), &o.out});
    read_together(live, after);
    o.status = child.wait(after);
    return o;
}

const char *hang_up_unavailable()
{
    // Read while this process is in its own read of it, so that the file
    // names the read call as the kernel numbers it.
    static const std::string why = [] {
        try {
            if (call_of("/proc/self") == SYS_read)
                return std::string();
        } catch (const Unavailable &e) {
            return std::string(e.what());
        }
        return std::string("/proc gives the call numbers of another "
                           "architecture than this process's, as under an "
                           "emulator, so the call the program waits in "
                           "cannot be seen");
    }();
    return why.empty() ? nullptr : why.c_str();
}

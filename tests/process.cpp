#include "process.h"

#include "child.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <fstream>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

namespace {

// The test process's own signal state, set once before any test runs. A
// runner that ignores SIGCHLD would have the children reaped for it, and
// waitpid would find none; with SIGPIPE ignored, a write to a program that
// has ended fails the test instead of killing it. The child gets the
// default back.
const struct TestProcessSignals {
    TestProcessSignals()
    {
        std::signal(SIGCHLD, SIG_DFL);
        std::signal(SIGPIPE, SIG_IGN);
    }
} kTestProcessSignals;

// Writes all of `bytes` to `fd` at once, which nothing else reads yet: a
// file, or a pipe with room for them. `what` names it in the failure.
void put(int fd, const std::string &bytes, const std::string &what)
{
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t got = write(fd, bytes.data() + done, bytes.size() - done);
        if (got > 0)
            done += static_cast<size_t>(got);
        else if (got == 0 || errno != EINTR)
            fail("writing " + what);
    }
}

// The folder for temporary files: TMPDIR, or /tmp.
std::string temp_dir()
{
    const char *dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

// A temporary file that no folder names, so that none is left behind,
// holding `bytes` from its start. Where the disk has no room for `room`
// bytes more, the harness fails here, not the program.
Fd temp_file(const std::string &bytes, off_t room)
{
    const std::string dir = temp_dir();
    Fd fd(open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd.get() < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
        // A file system without unnamed files: one named, and unnamed at
        // once.
        std::string path = dir + "/mergesort-test-XXXXXX";
        fd.reset(mkostemp(path.data(), O_CLOEXEC));
        if (fd.get() >= 0 && unlink(path.c_str()) != 0)
            fail("removing the temporary file " + path);
    }
    if (fd.get() < 0)
        fail("creating a temporary file in " + dir);
    struct statvfs fs {};
    if (room > 0 && fstatvfs(fd.get(), &fs) == 0 &&
        fs.f_bavail * fs.f_frsize < static_cast<unsigned long>(room)) {
        errno = ENOSPC;
        fail("finding room for the program's output in " + dir);
    }
    put(fd.get(), bytes, "the program's input to a temporary file in " + dir);
    if (lseek(fd.get(), 0, SEEK_SET) != 0)
        fail("rewinding a temporary file");
    return fd;
}

// The child's standard input. `writer` keeps the writing end of a pending
// pipe open, so that once it is drained a read fails rather than ends.
Fd input_fd(Input i, const std::string &input, Fd &writer)
{
    switch (i) {
    case Input::file:
        // A file rather than a pipe: whatever the child leaves unread on
        // standard input is simply left there.
        return temp_file(input, 0);
    case Input::directory:
        return open_or_fail("/", O_RDONLY | O_DIRECTORY);
    case Input::write_only:
        return open_or_fail("/dev/null", O_WRONLY);
    case Input::pending_pipe: {
        Pipe p;
        set_non_blocking(p.read_end.get());
        set_non_blocking(p.write_end.get());
        put(p.write_end.get(), input, "the program's input to a pipe");
        writer = std::move(p.write_end);
        return std::move(p.read_end);
    }
    case Input::closed:
        break;
    }
    return Fd();
}

// One of the child's output streams: the end it writes to, and where what
// it writes is read back, if anywhere.
struct Sink {
    Fd child;               // its descriptor 1 or 2; -1 leaves it closed
    Fd back;                // read back after the exit, from the start
    bool live = false;      // `back` is a pipe read while the program runs
    std::size_t filler = 0; // bytes in `back` from before the program
};

// `room` counts for a full_pipe only.
Sink sink(Output o, const Streams &streams)
{
    Sink s;
    switch (o) {
    case Output::file:
        s.child = temp_file("", off_t{1} << 16); // far more than it writes
        s.back.reset(fcntl(s.child.get(), F_DUPFD_CLOEXEC, 3));
        if (s.back.get() < 0)
            fail("fcntl");
        break;
    case Output::pipe: {
        Pipe p;
        s.child = std::move(p.write_end);
        s.back = std::move(p.read_end);
        s.live = true;
        break;
    }
    case Output::full_pipe: {
        // Filled up to the room, in pages: a later write that does not fit
        // in the room of the last page finds no page free.
        Pipe p;
        set_non_blocking(p.write_end.get());
        const int size = fcntl(p.write_end.get(), F_GETPIPE_SZ);
        if (size < 0 || static_cast<std::size_t>(size) < streams.room)
            fail("fcntl F_GETPIPE_SZ");
        s.filler = static_cast<std::size_t>(size) - streams.room;
        put(p.write_end.get(), std::string(s.filler, '.'), "a pipe's filler");
        s.child = std::move(p.write_end);
        s.back = std::move(p.read_end);
        break;
    }
    case Output::dev_full:
        s.child = open_or_fail("/dev/full", O_WRONLY);
        break;
    case Output::broken_pipe:
        s.child = std::move(Pipe().write_end); // its reader is gone at once
        break;
    case Output::closed:
        break;
    }
    return s;
}

// Appends what the child wrote to `s` to `out`, less the filler.
void read_back(const Sink &s, std::string &out, Deadline &deadline)
{
    if (s.back.get() < 0)
        return;
    if (lseek(s.back.get(), 0, SEEK_SET) != 0 && errno != ESPIPE)
        fail("rewinding the output");
    std::string got;
    read_together({{s.back.get(), &got}}, deadline);
    out += got.substr(std::min(s.filler, got.size()));
}

// Whether the program file names a dynamic loader (PT_INTERP), which
// preloads into it what /etc/ld.so.preload lists.
bool dynamically_linked(const char *path)
{
    std::ifstream f(path, std::ios::binary);
    unsigned char h[64] = {};
    f.read(reinterpret_cast<char *>(h), sizeof h);
    if (std::memcmp(h, ELFMAG, SELFMAG) != 0)
        return false;
    const bool wide = h[EI_CLASS] == ELFCLASS64;
    const bool big = h[EI_DATA] == ELFDATA2MSB;
    const auto word = [big](const unsigned char *p, int size) {
        std::uint64_t v = 0;
        for (int i = 0; i < size; i++)
            v = big ? v << 8 | p[i] : v | std::uint64_t{p[i]} << (8 * i);
        return v;
    };
    const std::uint64_t table = wide ? word(h + 32, 8) : word(h + 28, 4);
    const std::uint64_t entry = word(h + (wide ? 54 : 42), 2);
    const std::uint64_t entries = word(h + (wide ? 56 : 44), 2);
    for (std::uint64_t i = 0; i < entries; i++) {
        unsigned char type[4] = {};
        f.seekg(static_cast<std::streamoff>(table + i * entry));
        f.read(reinterpret_cast<char *>(type), sizeof type);
        if (f && word(type, 4) == PT_INTERP)
            return true;
    }
    return false;
}

// Why a run with a stream closed cannot go here, or empty when it can.
const std::string &closed_stream_unavailable()
{
    static const std::string why = [] {
        std::ifstream listed("/etc/ld.so.preload");
        std::string word;
        if (!(listed >> word) || !dynamically_linked(MERGESORT_PATH))
            return std::string();
        return "/etc/ld.so.preload lists " + word +
               ", which the loader preloads into the program, and a "
               "descriptor it opens would take the closed stream's number";
    }();
    return why;
}

} // namespace

Outcome run_program(const std::string &input, const Streams &streams)
{
    if ((streams.in == Input::closed || streams.out == Output::closed ||
         streams.err == Output::closed) &&
        !closed_stream_unavailable().empty())
        throw Unavailable(closed_stream_unavailable());
    Fd writer;
    const Fd in = input_fd(streams.in, input, writer);
    Sink out = sink(streams.out, streams);
    Sink err = sink(streams.err, streams);
    Child child(in.get(), out.child.get(), err.child.get(), streams);
    out.child.reset(); // the child's exit then ends its pipes
    err.child.reset();

    Deadline deadline = Deadline::since_start(child, "running the program");
    Outcome o;
    // Both read as they come, so that the program never blocks on a full
    // pipe.
    std::vector<Live> live;
    if (out.live)
        live.push_back({out.back.get(), &o.out});
    if (err.live)
        live.push_back({err.back.get(), &o.err});
    read_together(live, deadline);
    o.status = child.wait(deadline);
    read_back(out, o.out, deadline);
    read_back(err, o.err, deadline);
    return o;
}

struct Dialogue::Running {
    Pipe to_child;
    Pipe from_child;
    Child child;

    Running()
        : child(to_child.read_end.get(), from_child.write_end.get(),
                from_child.write_end.get(), Streams{})
    {
        to_child.read_end.reset();
        from_child.write_end.reset(); // the child's exit then ends output
        // Only our end is non-blocking, so that an answer has a deadline.
        set_non_blocking(to_child.write_end.get());
    }
};

Dialogue::Dialogue() : running_(std::make_unique<Running>()) {}

Dialogue::~Dialogue() = default;

std::string Dialogue::await(const std::string &text)
{
    std::string arrived;
    Deadline deadline(running_->child, "awaiting " + text);
    read_until(running_->from_child.read_end.get(), arrived, text, deadline);
    return arrived;
}

void Dialogue::answer(const std::string &text)
{
    Deadline deadline(running_->child, "answering " + text);
    write_all(running_->to_child.write_end.get(), text, deadline);
}

void Dialogue::close_input() { running_->to_child.write_end.reset(); }

std::string Dialogue::rest()
{
    std::string arrived;
    Deadline deadline(running_->child, "reading the rest of the output");
    read_together({{running_->from_child.read_end.get(), &arrived}}, deadline);
    return arrived;
}

int Dialogue::wait()
{
    Deadline deadline(running_->child, "awaiting the program's exit");
    return running_->child.wait(deadline);
}

pid_t Dialogue::pid() const { return running_->child.pid(); }

std::string Dialogue::proc(std::string &unwatched) const
{
    unwatched = running_->child.unwatched();
    return running_->child.proc();
}

// The one place where the program waits.
//
// A loop sleeps in the installed clock's Poll on the descriptors of its
// sources, the caller's descriptor and the nearest deadline, all on qb::clock
// (so a test's manual clock drives it: a sleep moves that clock instead of
// sleeping). Front
// ends add their sources (the window: its terminal input, timers and pending
// frame; the text front end: its stop signals' self-pipe); whoever waits
// (the transfer, the toolkit's own modal waits) waits on the loop and never
// asks a front end to wait for it.
//
// There are two kinds of wait. A serving wait serves every source (the
// answer wait, DelayMs, the window's event loop). A quiet wait (the drain of
// a line, the broadcast pause) serves only the sources that say they take
// part in one: the window draws its last changes there and a stop signal is
// acted on, but no key or click is served.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

struct pollfd;

namespace qb::events {

inline constexpr int64_t kNever = INT64_MAX;

// The wait a source is served in.
enum class Mode {
    Pending,  // ServePending: what is pending, no sleep
    Serving,  // WaitServing, DelayServing
    Pause,    // WaitQuietly: a pause the run may cut short
    Drain,    // WaitDrained: the wait for a line to leave
};
constexpr bool IsQuiet(Mode mode) { return mode == Mode::Pause || mode == Mode::Drain; }

// One pass of the loop over its sources, as each source is told of it.
struct Pass {
    Mode mode = Mode::Pending;
    int64_t deadlineMs = kNever;  // the wait's own deadline
    bool first = true;            // the wait's first pass
    bool last = false;            // no sleep follows, whatever it serves
};

// What a source did in one pass.
struct Served {
    bool any = false;      // something was served (input, a handler ran): a serving wait returns
    bool more = false;     // more is pending already: serve again before sleeping
    bool endsRun = false;  // the run is to end: a pause ends at once

    Served& operator|=(const Served& o) {
        any = any || o.any;
        more = more || o.more;
        endsRun = endsRun || o.endsRun;
        return *this;
    }
};

class Source {
public:
    virtual ~Source() = default;
    // Whether quiet waits (Pause, Drain) serve it too.
    virtual bool Quiet() const { return false; }
    // The descriptor to sleep on in this mode, -1 for none. It must not stay
    // readable once the source has been served, or the waits would spin.
    virtual int Descriptor(Mode) { return -1; }
    // When it wants serving next whatever its descriptor says (a timer, a
    // frame held back by the frame rate); kNever for no time.
    virtual int64_t Due(Mode) { return kNever; }
    // A sleep saw its descriptor readable; Serve comes next. It must not
    // wait (the loop is in the middle of a sleep).
    virtual void Woken(Mode) {}
    // A sleep on the real clock watched its descriptor and it stayed quiet:
    // as good as having asked it (a source that asks its device before each
    // pass can skip the ask after one). It must not wait either.
    virtual void Watched(Mode) {}
    // Serves what is pending. Never blocks; may throw (a run stopped at once).
    virtual Served Serve(const Pass& pass) = 0;
    // Called before the loop sleeps until wakeMs in a serving wait: true when
    // the source has something to serve after all (a scripted input), so the
    // loop serves again instead of sleeping. It may throw to end a wait that
    // nothing could ever end (a script that has run out).
    virtual bool BeforeSleep(int64_t /*wakeMs*/) { return false; }
};

class Loop {
public:
    Loop();
    ~Loop();
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    // The loop does not own its sources; the owner removes one before it goes.
    // Adding one twice adds it once. Either may be done from inside a pass.
    void Add(Source& source);
    void Remove(Source& source);

    // Serves every source once, without sleeping.
    void ServePending();
    // Serves every source, sleeping in between, until something was served,
    // deadlineMs (qb::clock) has come or `fd` (when >= 0) is readable; true
    // for the last. Readable includes hang-up and error: the caller looks.
    // What a source's descriptor brought in the same sleep as `fd` is served
    // before the wait returns, as it would have been had it come first.
    bool WaitServing(int64_t deadlineMs, int fd = -1);
    // Serves every source until deadlineMs has come.
    void DelayServing(int64_t deadlineMs);
    // A quiet wait until deadlineMs; false when it ended early because a
    // source said the run is to end.
    bool WaitQuietly(int64_t deadlineMs);
    // A quiet wait in `drain`, which sleeps until untilMs or until wakeFd (when
    // >= 0) is readable and returns true once what it waits for is done. The
    // loop serves the quiet sources between its steps, and wakeFd is readable
    // whenever one of their descriptors is. True when done; false once
    // deadlineMs has come. A source's wish to end the run does not end it:
    // the line is leaving either way.
    using Drain = std::function<bool(int64_t untilMs, int wakeFd)>;
    bool WaitDrained(int64_t deadlineMs, const Drain& drain);

private:
    Served ServeAll(const Pass& pass);
    int64_t WakeTime(Mode mode, int64_t deadlineMs);
    // Sleeps until wakeMs, a source's descriptor or `fd`; true when `fd` is
    // readable. False at once when a source had something after all.
    bool Sleep(Mode mode, int64_t wakeMs, int fd);
    // What a drain sleeps on: the one quiet descriptor, or an epoll set of
    // them when there are several; -1 for none.
    int QuietWakeDescriptor();
    // Tells the quiet sources whose descriptor is readable now.
    void NoteQuietWakes();
    // Fills pollFds_ and pollOwners_ with the descriptors of the sources
    // that take part in `mode`.
    void GatherDescriptors(Mode mode);
    // After a poll of pollFds_ that returned `ready`: tells each source still
    // there whose descriptor is ready that it woke, and, when the poll
    // `watched` them for its length, the others that they stayed quiet.
    // Returns whether one woke.
    bool TellSources(Mode mode, int ready, bool watched);
    void Compact();

    std::vector<Source*> sources_;  // removed ones are null until no pass runs
    int passes_ = 0;                // passes running (a handler may wait again)
    int epoll_ = -1;
    std::vector<int> epollFds_;     // what epoll_ holds
    bool woke_ = false;             // the last sleep woke a source
    // Scratch lists of Sleep, NoteQuietWakes and QuietWakeDescriptor, kept
    // so that a wait allocates nothing once it has run.
    std::vector<pollfd> pollFds_;
    std::vector<Source*> pollOwners_;
    std::vector<int> quietFds_;
};

}  // namespace qb::events

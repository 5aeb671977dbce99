// The event loop: what ends each kind of wait, which sources each serves,
// what a drain is woken by, and sources that come and go during a pass.
// Everything runs on the manual clock but the two real-time cases at the end.
#include "platform/common/event_loop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "support/manual_clock.h"

namespace qb::events {
namespace {

// A self-pipe: what a signal handler writes to wake the program.
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0); }
    ~Pipe() {
        close(fds[0]);
        close(fds[1]);
    }
    void Write() { EXPECT_EQ(write(fds[1], "x", 1), 1); }
    void Empty() {
        char bytes[16];
        while (read(fds[0], bytes, sizeof bytes) > 0) {}
    }
    int reader() const { return fds[0]; }
};

const char* Name(Mode m) {
    switch (m) {
    case Mode::Pending: return "pending";
    case Mode::Serving: return "serving";
    case Mode::Pause: return "pause";
    case Mode::Drain: return "drain";
    }
    return "?";
}

// A source whose every answer the test sets; it notes each pass it serves
// ("pause@1000", with the clock's time) and each wake-up ("woken").
class TestSource final : public Source {
public:
    explicit TestSource(std::vector<std::string>& log, std::string name, bool quiet = false)
        : log_(log), name_(std::move(name)), quiet_(quiet) {}

    int fd = -1;
    int64_t due = kNever;                    // in every mode
    std::function<Served(const Pass&)> serve;  // default: nothing served
    std::function<bool()> beforeSleep;

    bool Quiet() const override { return quiet_; }
    int Descriptor(Mode) override { return fd; }
    int64_t Due(Mode) override { return due; }
    void Woken(Mode) override { log_.push_back(name_ + " woken"); }
    Served Serve(const Pass& pass) override {
        log_.push_back(name_ + " " + Name(pass.mode) + "@" + std::to_string(clock::NowMs()));
        return serve ? serve(pass) : Served{};
    }
    bool BeforeSleep(int64_t) override { return beforeSleep && beforeSleep(); }

private:
    std::vector<std::string>& log_;
    std::string name_;
    bool quiet_;
};

using Log = std::vector<std::string>;

// Stop signals as the text front end has them: a handler writes the
// self-pipe (here: the source itself at signalAt, on the manual clock), the
// wake-up empties it, and from then on the run is to end.
class SignalSource final : public Source {
public:
    explicit SignalSource(Pipe& pipe) : pipe_(pipe) {}
    bool stopping = false;
    int64_t signalAt = kNever;

    bool Quiet() const override { return true; }
    int Descriptor(Mode) override { return pipe_.reader(); }
    int64_t Due(Mode) override { return signalAt; }
    void Woken(Mode) override {
        pipe_.Empty();
        stopping = true;
    }
    Served Serve(const Pass&) override {
        if (clock::NowMs() >= signalAt) {
            signalAt = kNever;
            pipe_.Write();
        }
        return Served{.endsRun = stopping};
    }

private:
    Pipe& pipe_;
};

class EventLoop : public ::testing::Test {
protected:
    void SetUp() override { qb::testing::manual_clock::Install(1000); }
    void TearDown() override {
        qb::testing::manual_clock::SetWakeSource(nullptr);
        qb::testing::manual_clock::Uninstall();
    }
    Loop loop;
    Log log;
};

// A serving wait returns once something was served, at its deadline, or
// when the caller's descriptor is readable, whichever comes first; it sleeps
// no later than a source's due time.
TEST_F(EventLoop, AServingWaitEndsAtTheFirstOfItsThreeEnds) {
    const struct {
        const char* what;
        int64_t timerDue;    // the source serves from this time on
        bool callerReady;    // the caller's descriptor is readable before the wait
        bool returns;        // WaitServing's result
        int64_t endsAt;
    } cases[] = {
        {"a timer served first", 1300, false, false, 1300},
        {"the deadline first", 5000, false, false, 2000},
        {"the caller's descriptor", 1300, true, true, 1000},
        {"nothing due at all", kNever, false, false, 2000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qb::testing::manual_clock::Set(1000);
        log.clear();
        Pipe caller;
        if (c.callerReady) caller.Write();
        TestSource timer(log, "timer");
        timer.due = c.timerDue;
        timer.serve = [&](const Pass&) { return Served{.any = clock::NowMs() >= c.timerDue}; };
        loop.Add(timer);
        EXPECT_EQ(loop.WaitServing(2000, caller.reader()), c.returns);
        EXPECT_EQ(clock::NowMs(), c.endsAt);
        loop.Remove(timer);
    }
}

// A source with more pending is served again before any sleep; one that
// supplies something just before a sleep (a scripted input) is served
// again instead of the sleep.
TEST_F(EventLoop, MoreAndSuppliedInputAreServedWithoutSleeping) {
    TestSource input(log, "input");
    int left = 2;
    input.serve = [&](const Pass&) { return Served{.more = left-- > 0}; };
    int supplied = 1;
    input.beforeSleep = [&] { return supplied-- > 0; };
    loop.Add(input);
    loop.WaitServing(1500);
    EXPECT_EQ(log, (Log{"input serving@1000", "input serving@1000", "input serving@1000",
                        "input serving@1000", "input serving@1500"}));
}

// A serving wait that ends on the caller's descriptor serves first what a
// source's descriptor brought in the same sleep, as it would have had it
// come before the wait; a sleep that woke no source returns at once.
TEST_F(EventLoop, WhatCameWithTheCallersDescriptorIsServedFirst) {
    for (bool input : {true, false}) {
        SCOPED_TRACE(input ? "input with it" : "the caller's descriptor alone");
        log.clear();
        Pipe terminal, caller;
        TestSource window(log, "window");
        window.fd = terminal.reader();
        loop.Add(window);
        if (input) terminal.Write();
        caller.Write();
        EXPECT_TRUE(loop.WaitServing(5000, caller.reader()));
        Log expected{"window serving@1000"};
        if (input) expected.insert(expected.end(), {"window woken", "window serving@1000"});
        EXPECT_EQ(log, expected);
        loop.Remove(window);
    }
}

// Quiet waits serve only the quiet sources; the other waits serve all.
TEST_F(EventLoop, QuietWaitsServeOnlyQuietSources) {
    TestSource window(log, "window");
    TestSource signals(log, "signals", true);
    loop.Add(window);
    loop.Add(signals);
    loop.ServePending();
    EXPECT_EQ(log, (Log{"window pending@1000", "signals pending@1000"}));
    log.clear();
    EXPECT_TRUE(loop.WaitQuietly(1200));
    EXPECT_EQ(log, (Log{"signals pause@1000", "signals pause@1200"}));
    log.clear();
    int steps = 0;
    EXPECT_TRUE(loop.WaitDrained(5000, [&](int64_t, int) { return ++steps == 2; }));
    EXPECT_EQ(log, (Log{"signals drain@1200", "signals drain@1200"}));
    log.clear();
    loop.DelayServing(1300);
    EXPECT_EQ(log, (Log{"window serving@1200", "signals serving@1200", "window serving@1300",
                        "signals serving@1300"}));
}

// A pause ends early once a source says the run is to end: at once when it
// says so before the pause, or when its signal comes during the pause. A
// drain goes on: the line is leaving either way.
TEST_F(EventLoop, ARunThatIsToEndCutsAPauseShortButNotADrain) {
    Pipe pipe;
    SignalSource signals(pipe);
    loop.Add(signals);

    signals.stopping = true;
    EXPECT_FALSE(loop.WaitQuietly(3000));
    EXPECT_EQ(clock::NowMs(), 1000) << "no sleep at all";

    signals.stopping = false;
    signals.signalAt = 1400;
    EXPECT_FALSE(loop.WaitQuietly(3000));
    EXPECT_EQ(clock::NowMs(), 1400);
    EXPECT_TRUE(signals.stopping);

    int steps = 0;
    EXPECT_TRUE(loop.WaitDrained(5000, [&](int64_t, int) { return ++steps == 3; }));
    EXPECT_EQ(steps, 3) << "a run that is to end is no end of a drain";
    loop.Remove(signals);
}

// The drain sleeps on the quiet sources' descriptor (several through one
// epoll descriptor) and no later than their due time; the source whose
// descriptor woke it is told, the others are not.
TEST_F(EventLoop, ADrainIsWokenByTheQuietDescriptors) {
    for (int sources : {1, 2}) {
        SCOPED_TRACE(std::to_string(sources) + " quiet descriptors");
        qb::testing::manual_clock::Set(1000);
        log.clear();
        Pipe first, second;
        TestSource a(log, "a", true), b(log, "b", true), loud(log, "loud");
        a.fd = first.reader();
        b.fd = second.reader();
        a.due = 1016;  // a frame held back by the frame rate
        Pipe& woken = sources == 1 ? first : second;
        loop.Add(a);
        if (sources == 2) loop.Add(b);
        loud.fd = woken.reader();  // not a quiet source: no wake for the drain
        loop.Add(loud);
        std::vector<int64_t> untils;
        auto drain = [&](int64_t untilMs, int wakeFd) {
            untils.push_back(untilMs);
            if (untils.size() == 1) {
                EXPECT_GE(wakeFd, 0);
                woken.Write();
                pollfd p{wakeFd, POLLIN, 0};
                EXPECT_EQ(poll(&p, 1, 0), 1) << "the wake descriptor shows the write";
                return false;
            }
            return true;
        };
        EXPECT_TRUE(loop.WaitDrained(9000, drain));
        EXPECT_EQ(untils, (std::vector<int64_t>{1016, 1016}));
        std::string who = sources == 1 ? "a woken" : "b woken";
        EXPECT_EQ(std::count(log.begin(), log.end(), who), 1);
        EXPECT_EQ(std::count(log.begin(), log.end(), std::string(sources == 1 ? "b woken" : "a woken")), 0);
        EXPECT_EQ(std::count(log.begin(), log.end(), std::string("loud woken")), 0);
        loop.Remove(a);
        loop.Remove(b);
        loop.Remove(loud);
    }
    // No quiet descriptor: the drain sleeps with none, until its deadline.
    int64_t seen = 0;
    int wake = 0;
    EXPECT_FALSE(loop.WaitDrained(1500, [&](int64_t untilMs, int wakeFd) {
        seen = untilMs;
        wake = wakeFd;
        qb::testing::manual_clock::Set(untilMs);
        return false;
    }));
    EXPECT_EQ(seen, 1500);
    EXPECT_EQ(wake, -1);
}

// A source may remove another, or itself, while a pass runs, and add one:
// the removed one is not served again, the added one is.
TEST_F(EventLoop, SourcesComeAndGoDuringAPass) {
    TestSource first(log, "first"), second(log, "second"), third(log, "third");
    first.serve = [&](const Pass&) {
        loop.Remove(second);
        loop.Remove(first);
        loop.Add(third);
        return Served{};
    };
    loop.Add(first);
    loop.Add(second);
    loop.ServePending();
    loop.ServePending();
    EXPECT_EQ(log, (Log{"first pending@1000", "third pending@1000", "third pending@1000"}));
    loop.Remove(third);
}

// A source served may wait again (a handler that opens a message box): the
// inner wait serves as any other, and the outer one goes on after it.
TEST_F(EventLoop, AWaitInsideAPassIsServed) {
    TestSource outer(log, "outer"), inner(log, "inner");
    bool nested = false;
    outer.serve = [&](const Pass& pass) {
        if (pass.mode == Mode::Serving && !nested) {
            nested = true;
            loop.WaitServing(1100);
        }
        return Served{};
    };
    loop.Add(outer);
    loop.Add(inner);
    loop.WaitServing(1200);
    EXPECT_EQ(log, (Log{"outer serving@1000", "outer serving@1000", "inner serving@1000",
                        "outer serving@1100", "inner serving@1100", "inner serving@1100",
                        "outer serving@1200", "inner serving@1200"}));
    loop.Remove(outer);
    loop.Remove(inner);
}

// On the real clock a sleep ends when a descriptor becomes readable, not at
// the deadline, and a wait with nothing to wake it lasts its time.
TEST(EventLoopRealTime, ASleepWakesOnADescriptorAndLastsItsTimeOtherwise) {
    Loop loop;
    Pipe pipe;
    SignalSource signals(pipe);
    loop.Add(signals);
    auto start = std::chrono::steady_clock::now();
    std::thread handler([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pipe.Write();
    });
    EXPECT_FALSE(loop.WaitQuietly(clock::NowMs() + 20'000));
    handler.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(signals.stopping);

    signals.stopping = false;
    int64_t from = clock::NowMs();
    EXPECT_TRUE(loop.WaitQuietly(from + 30));
    EXPECT_GE(clock::NowMs(), from + 30);
    loop.Remove(signals);
}

}  // namespace
}  // namespace qb::events

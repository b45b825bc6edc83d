// The pose history under load (make stress-history; docs/reliability.md has the figures). One
// writer hands frames in through the intake, on the real clock at 60 Hz or at full speed on a
// driven clock, with stalls (the held frames then come as one burst, whose stamps the sample
// clock revises) and 5 % of frames lost; 1, 2 and 4 readers ask GetPoseAtTime at display time
// (now + 20 ms) and at samples' own stamps, 90 times a second or as fast as they can. Counted:
//  - answers of nothing (every question is at a time that samples cover, or after them);
//  - display-time answers behind the newest sample handed in before the question began (the
//    head's measured velocity carries each frame's code, and a predicted answer keeps the
//    newest sample's);
//  - answers that differ from what the same state of the history gives on one thread: when the
//    history's state did not change across a question, the reader copies that state whole and
//    answers the question again with poseAtTimeFromSamples (every 8th question: the copy costs
//    a hundred reads);
//  - the longest wall time a question took, and how many took more than 50 us; of those, how
//    many had a state published during them (only those can have started again: the others
//    were preempted), and the longest of the questions during which nothing was published;
//  - the most states published during one question: a question starts again only when the
//    writer laps the state it reads, each restart takes the newest state, so it restarts at
//    most this often (a loose bound: a question held off its CPU for milliseconds sees many
//    publications, and starts again once for all of them when it runs).
// Wall time measures the scheduler as much as the library: on a machine with every core busy a
// reader at normal priority is off its CPU for milliseconds in the middle of a question. What a
// reader could spend because of the writer is work (a restart, a spin) or a wait off the CPU
// (a lock); so every 8th question is sampled, with the thread's CPU time and the kernel's
// counts of its context switches and page faults read around it (four system calls, outside
// the question's own work):
//  - cpu: the longest CPU time of a sampled question. It spans a little more than the
//    question, and an interrupt taken during the measurement's own clock read is charged to the
//    thread, so a question of 0.1 us wall time can read 30 us and more here;
//  - own: the longest time a sampled question ran: the lesser of its wall and CPU times (it ran
//    no longer than either), or its whole wall time if it gave its CPU up (blocked: a wait on
//    something). A reader that spun or started again over and over would show here, a preempted
//    one does not. "own quiet" is the same over the questions during which nothing was
//    published, which cannot have started again (beside a writer that publishes every
//    microsecond or two nearly every long question has a publication, whatever made it long);
//  - >50us: sampled questions whose own time was over 50 us, and of them, how many had a state
//    published during them (publish: only those can have started again); preempted, blocked:
//    sampled questions during which the scheduler took the CPU from the thread, or the thread gave
//    it up; faulted: sampled questions with a page fault;
//  - control: halfway between two sampled questions the reader times a fixed piece of
//    arithmetic, about as long as a question, that waits for nobody, measured as a question is: its
//    longest own time, and how many controls took over 50 us, are what the machine adds
//    (interrupts charged to the thread). A question's own time at or below the controls' is
//    the machine's, not the writer's.
// Every reader first touches its stack, and the process's first questions are asked before the
// readers start and printed apart (the first takes 40 to 110 us on the machine of
// docs/reliability.md): the first runs of the library's fits and prediction bind the math
// library's fmod, floor and exp, fault their pages and the library's own in, and run from cold
// caches. A cost of the process's start, not a wait on the writer.
// Not a test: a run takes minutes, and its times depend on the machine.
//
//   brix_stress_history --writer=real|driven [--questions=N] [--seconds=S] [--pinned]
//
// --questions is the number asked by the readers that ask as fast as they can, per combination
// of readers; the readers at 90 Hz ask for --seconds. --pinned puts the writer on core 0 and a
// reader at SCHED_FIFO priority on the same core, which wakes every millisecond and asks in a
// burst, so that it preempts the writer anywhere inside its writes.
#include <android/log.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_pairs.h"
#include "brix/BrixCore.h"
#include "decode/report_layout.h"
#include "platform/clock.h"
#include "predict/pose_at_time.h"
#include "store/pose_history.h"

namespace {

constexpr int64_t kPeriodNanos = 16666667;
constexpr int64_t kStallEveryNanos = 300000000;
constexpr int64_t kStallNanos = 40000000;
constexpr int64_t kDisplayAheadNanos = 20000000;
// A frame's code is its number in two velocity components of 20000 values each: it wraps only
// after 4*10^8 frames, far beyond what a preempted reader can miss (a reader preempted for
// 0.1 s misses 3*10^4 frames of the full-speed writer).
constexpr int64_t kCodeDigit = 20000;
constexpr int64_t kCodes = kCodeDigit * kCodeDigit;
constexpr int kCheckEvery = 8;
// Every this many questions, the thread's CPU time and context switches are read around the
// question (four system calls, a microsecond or two: too dear for every question).
constexpr int kSampleEvery = 8;
constexpr int64_t kWaitGoalNanos = 50000;

// The driven clock: the writer sets it; every thread reads it through the library's seam.
std::atomic<int64_t> drivenNanos{0};
int64_t drivenSource() {
    return drivenNanos.load(std::memory_order_acquire);
}

int64_t steadyNanos() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// What the kernel counts for the calling thread: its CPU time, the times it gave the CPU up
// (blocked), the times the scheduler took the CPU from it (preempted), its page faults.
struct ThreadUsage {
    int64_t cpuNanos;
    long blocked;
    long preempted;
    long faults;
    int core;  // the core it ran on, read next to the CPU time
};

int64_t threadCpuNanos() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The CPU time is read nearest the question, inside the counts' reads, so that it holds
// none of getrusage's own work.
ThreadUsage threadUsage(bool beforeQuestion) {
    ThreadUsage u{};
    if (!beforeQuestion) {
        u.cpuNanos = threadCpuNanos();
        u.core = sched_getcpu();
    }
    rusage usage;
    getrusage(RUSAGE_THREAD, &usage);
    u.blocked = usage.ru_nvcsw;
    u.preempted = usage.ru_nivcsw;
    u.faults = usage.ru_minflt + usage.ru_majflt;
    if (beforeQuestion) {
        u.core = sched_getcpu();
        u.cpuNanos = threadCpuNanos();
    }
    return u;
}

// A new thread's stack pages are mapped at their first touch, a page fault each (10 us and more
// on a virtual machine): the set-up of a thread, not the question that happens to touch them.
// A render thread has used its stack long before it asks.
__attribute__((noinline)) void touchStack() {
    volatile unsigned char stack[128 * 1024];
    for (size_t i = 0; i < sizeof stack; i += 4096) stack[i] = 0;
}

void putPair(uint8_t* report, int offset, int32_t value) {
    int32_t low = value % 256;
    if (low > 127) low -= 256;
    if (low < -128) low += 256;
    const int32_t high = (value - low) / 256;
    report[offset] = static_cast<uint8_t>(high);
    report[offset + 1] = static_cast<uint8_t>(low);
}

// The bench's measured-mode frame with the head moving steadily along +x and its measured
// velocity along x and y carrying the frame's code.
brixbench::WirePair codedPair(int64_t code) {
    brixbench::WirePair pair = brixbench::benchPair(brixbench::FrameMode::Measured, 0);
    btea_decrpyt(pair.a6 + REPORT_CIPHER_OFFSET);
    putPair(pair.a6, A6_HMD_POS_X, static_cast<int32_t>(code % 8000));
    putPair(pair.a6, A6_HMD_VEL_X, static_cast<int32_t>(code % kCodeDigit));
    putPair(pair.a6, A6_HMD_VEL_Y, static_cast<int32_t>(code / kCodeDigit % kCodeDigit));
    btea_encrypt(pair.a6 + REPORT_CIPHER_OFFSET);
    return pair;
}

struct Shared {
    bool driven = false;
    std::atomic<bool> stop{false};
    std::atomic<int64_t> lastCode{-1};  // the code of the newest frame handed in
    double unitX = 0.0;                 // velocity of one code step along x and y
    double unitY = 0.0;

    int64_t codeOf(const TrackedDevicePose& pose) const {
        return std::llround(pose.vecVelocity.x / unitX) +
               kCodeDigit * std::llround(pose.vecVelocity.y / unitY);
    }
};

// Hands frames in until stopped: frame k is due at start + k periods; in a stall its frames are
// held and handed in together at the stall's end; 5 % are lost.
void writer(Shared& shared, bool pinned) {
    if (pinned) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(0, &set);
        pthread_setaffinity_np(pthread_self(), sizeof set, &set);
    }
    std::mt19937 random(1234);
    const int64_t start = shared.driven ? drivenSource() : steadyNanos();
    std::vector<int64_t> held;
    for (int64_t k = 1; !shared.stop.load(std::memory_order_relaxed); ++k) {
        const int64_t due = start + k * kPeriodNanos;
        const int64_t phase = (due - start) % kStallEveryNanos;
        const bool inStall = phase >= kStallEveryNanos - kStallNanos;
        const int64_t code = k % kCodes;
        if (random() % 100 < 5) continue;  // lost on the way
        if (inStall) {
            held.push_back(code);
            continue;
        }
        if (shared.driven) {
            drivenNanos.store(due, std::memory_order_release);
        } else {
            const timespec at{static_cast<time_t>(due / 1000000000),
                              static_cast<long>(due % 1000000000)};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
        }
        // The stall's frames first, back to back, a few microseconds apart.
        held.push_back(code);
        for (int64_t c : held) {
            if (shared.driven) drivenNanos.fetch_add(3000, std::memory_order_acq_rel);
            const brixbench::WirePair pair = codedPair(c);
            SendReportPair(pair.a5, REPORT_SIZE, pair.a6, REPORT_SIZE);
            shared.lastCode.store(c, std::memory_order_release);
        }
        held.clear();
    }
}

// The time a measured stretch ran. The CPU time spans a little more than the stretch (half of
// each clock read, and an interrupt taken there is charged to the thread), the wall time also
// the time off the CPU: the stretch ran no longer than either. One that gave its CPU up waited
// for something: all its wall time counts.
int64_t ownNanos(int64_t took, const ThreadUsage& before, const ThreadUsage& after) {
    if (after.blocked != before.blocked) return took;
    return std::min(took, after.cpuNanos - before.cpuNanos);
}

// The control: a fixed piece of arithmetic about as long as a question (0.1 to 0.2 us on the
// machine of docs/reliability.md, so that it is as exposed as a question), which waits for
// nobody; measured as a question is, its longest own time is what the machine itself adds
// (interrupts charged to the thread, a cold cache after the thread ran elsewhere).
__attribute__((noinline)) double controlWork(double seed) {
    double x = seed;
    for (int i = 0; i < 100; ++i) x = x * 0.999999 + 1e-9;
    return x;
}

// A stretch that ran longer than the goal is told on stderr with what the kernel counted, so
// that the longest figures of a run can be looked into (tens of lines in a run).
constexpr int64_t kNoteNanos = kWaitGoalNanos;

void noteLong(const char* what, int64_t took, const ThreadUsage& before, const ThreadUsage& after,
              uint32_t published) {
    if (ownNanos(took, before, after) <= kNoteNanos) return;
    std::fprintf(stderr,
                 "a %s ran %.1f us: wall %.1f us, CPU %.1f us, core %d to %d, %ld preempted, %ld "
                 "blocked, %ld page faults, %" PRIu32 " states published\n",
                 what, ownNanos(took, before, after) / 1000.0, took / 1000.0,
                 (after.cpuNanos - before.cpuNanos) / 1000.0, before.core, after.core,
                 after.preempted - before.preempted, after.blocked - before.blocked,
                 after.faults - before.faults, published);
}

struct Counts {
    uint64_t questions = 0;
    uint64_t nothing = 0;
    uint64_t behind = 0;
    uint64_t differ = 0;
    uint64_t verified = 0;
    uint64_t overGoal = 0;
    uint64_t overGoalQuiet = 0;  // of them, with no state published during the question
    int64_t longestNanos = 0;
    int64_t longestQuietNanos = 0;
    // States published during one question: a bound on how often it can have started again.
    uint32_t mostPublished = 0;
    // The sampled questions (every kSampleEvery-th); the header says what "own" is.
    uint64_t sampled = 0;
    int64_t longestCpuNanos = 0;
    int64_t longestOwnNanos = 0;
    int64_t longestOwnQuietNanos = 0;  // of those with no state published during them
    uint64_t ownOverGoal = 0;
    uint64_t ownOverGoalQuiet = 0;  // of them, with no state published during the question
    uint64_t preempted = 0;
    uint64_t blocked = 0;
    uint64_t faulted = 0;
    // The controls, one between every two sampled questions.
    uint64_t controls = 0;
    int64_t longestControlNanos = 0;
    uint64_t controlOverGoal = 0;

    void add(const Counts& o) {
        questions += o.questions;
        nothing += o.nothing;
        behind += o.behind;
        differ += o.differ;
        verified += o.verified;
        overGoal += o.overGoal;
        overGoalQuiet += o.overGoalQuiet;
        longestNanos = std::max(longestNanos, o.longestNanos);
        longestQuietNanos = std::max(longestQuietNanos, o.longestQuietNanos);
        mostPublished = std::max(mostPublished, o.mostPublished);
        sampled += o.sampled;
        longestCpuNanos = std::max(longestCpuNanos, o.longestCpuNanos);
        longestOwnNanos = std::max(longestOwnNanos, o.longestOwnNanos);
        longestOwnQuietNanos = std::max(longestOwnQuietNanos, o.longestOwnQuietNanos);
        ownOverGoal += o.ownOverGoal;
        ownOverGoalQuiet += o.ownOverGoalQuiet;
        preempted += o.preempted;
        blocked += o.blocked;
        faulted += o.faulted;
        controls += o.controls;
        longestControlNanos = std::max(longestControlNanos, o.longestControlNanos);
        controlOverGoal += o.controlOverGoal;
    }

    // One sampled question: its wall time, and what the kernel counted across it.
    void addSampled(int64_t took, const ThreadUsage& before, const ThreadUsage& after,
                    uint32_t publishedDuring) {
        const bool published = publishedDuring != 0;
        noteLong("question", took, before, after, publishedDuring);
        ++sampled;
        const int64_t cpu = after.cpuNanos - before.cpuNanos;
        const bool wasBlocked = after.blocked != before.blocked;
        const int64_t own = ownNanos(took, before, after);
        longestCpuNanos = std::max(longestCpuNanos, cpu);
        longestOwnNanos = std::max(longestOwnNanos, own);
        if (!published) longestOwnQuietNanos = std::max(longestOwnQuietNanos, own);
        if (own > kWaitGoalNanos) {
            ++ownOverGoal;
            if (!published) ++ownOverGoalQuiet;
        }
        if (after.preempted != before.preempted) ++preempted;
        if (wasBlocked) ++blocked;
        if (after.faults != before.faults) ++faulted;
    }

    void addControl(int64_t took, const ThreadUsage& before, const ThreadUsage& after) {
        ++controls;
        const int64_t own = ownNanos(took, before, after);
        noteLong("control", took, before, after, 0);
        longestControlNanos = std::max(longestControlNanos, own);
        if (own > kWaitGoalNanos) ++controlOverGoal;
    }
};

bool sameBits(const void* a, const void* b, size_t n) {
    return std::memcmp(a, b, n) == 0;
}

bool sameAnswer(const BrixTimedPose& a, const BrixTimedPose& b) {
    return a.flags == b.flags && a.poseTimeNanos == b.poseTimeNanos &&
           a.sampleTimeNanos == b.sampleTimeNanos && sameBits(&a.pose.pos, &b.pose.pos, 12) &&
           sameBits(&a.pose.rot, &b.pose.rot, 16) &&
           sameBits(&a.pose.vecVelocity, &b.pose.vecVelocity, 12) &&
           sameBits(&a.pose.vecAngularVelocity, &b.pose.vecAngularVelocity, 12) &&
           a.pose.status == b.pose.status && a.pose.bDeviceIsConnected == b.pose.bDeviceIsConnected;
}

// The state `view` copied whole (its newest kept samples); false when the writer lapped it.
bool copyState(const PoseHistoryView& view, PoseSample* samples, uint32_t* count) {
    const uint32_t kept = std::min<uint32_t>(view.count, POSE_HISTORY_KEPT);
    for (uint32_t i = 0; i < kept; ++i) {
        if (poseHistoryViewRead(&view, view.count - kept + i, &samples[i]) == 0) return false;
    }
    *count = kept;
    return true;
}

struct ReaderPlan {
    bool paced;          // 90 Hz, else flat out
    bool fifoBursts;     // SCHED_FIFO on core 0, a burst every millisecond
    uint64_t questions;  // flat out: how many
    int64_t untilNanos;  // paced: until (steady clock)
};

void reader(Shared& shared, const ReaderPlan& plan, uint32_t seed, Counts* result) {
    if (plan.fifoBursts) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(0, &set);
        pthread_setaffinity_np(pthread_self(), sizeof set, &set);
        sched_param param{};
        param.sched_priority = 10;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    }
    touchStack();
    Counts c;
    std::mt19937 random(seed);
    const PoseAtTimeSettings settings = poseAtTimeDefaultSettings();
    static thread_local PoseSample state[POSE_HISTORY_KEPT];
    int64_t next = steadyNanos();
    for (uint64_t q = 0;; ++q) {
        if (plan.paced || plan.fifoBursts) {
            if (steadyNanos() >= plan.untilNanos) break;
        } else if (q >= plan.questions) {
            break;
        }
        if (plan.paced) {
            next += 1000000000 / 90;
            const timespec at{static_cast<time_t>(next / 1000000000),
                              static_cast<long>(next % 1000000000)};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
        } else if (plan.fifoBursts && q % 200 == 0) {
            next += 1000000;
            const timespec at{static_cast<time_t>(next / 1000000000),
                              static_cast<long>(next % 1000000000)};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
        }
        const int64_t handed = shared.lastCode.load(std::memory_order_acquire);
        PoseHistoryView before;
        poseHistoryView(DEVICE_TYPE_HMD, &before);
        if (handed < 0 || before.count < 2) continue;
        const bool display = (q & 1) == 0;
        int64_t t;
        if (display) {
            t = brixMonotonicNanos() + kDisplayAheadNanos;
        } else {
            // A sample's own stamp, among the newest hundred.
            PoseSample s;
            const uint32_t back = random() % std::min<uint32_t>(before.count, 100);
            if (poseHistoryViewRead(&before, before.count - 1 - back, &s) == 0) continue;
            t = s.timeNanos;
        }
        if (q % kSampleEvery == kSampleEvery / 2) {
            const ThreadUsage controlBefore = threadUsage(true);
            const int64_t began = steadyNanos();
            const double x = controlWork(static_cast<double>(q));
            const int64_t took = steadyNanos() - began;
            const ThreadUsage controlAfter = threadUsage(false);
            c.addControl(took, controlBefore, controlAfter);
            if (x < 0.0) std::printf("never\n");  // keeps the work
        }
        BrixTimedPose out;
        const bool sample = q % kSampleEvery == 0;
        ThreadUsage usageBefore{};
        if (sample) usageBefore = threadUsage(true);
        const int64_t asked = steadyNanos();
        const int32_t flags = GetPoseAtTime(DEVICE_TYPE_HMD, t, &out);
        const int64_t took = steadyNanos() - asked;
        ThreadUsage usageAfter{};
        if (sample) usageAfter = threadUsage(false);
        PoseHistoryView after;
        poseHistoryView(DEVICE_TYPE_HMD, &after);
        const uint32_t published = after.version - before.version;
        ++c.questions;
        c.mostPublished = std::max(c.mostPublished, published);
        if (sample) c.addSampled(took, usageBefore, usageAfter, published);
        c.longestNanos = std::max(c.longestNanos, took);
        if (took > kWaitGoalNanos) ++c.overGoal;
        // No state published during the question: it cannot have started again, so any time
        // beyond its own work was the scheduler's, not a wait on the writer.
        if (before.version == after.version) {
            c.longestQuietNanos = std::max(c.longestQuietNanos, took);
            if (took > kWaitGoalNanos) ++c.overGoalQuiet;
        }
        if (flags == 0) ++c.nothing;
        if (display && flags != 0) {
            const int64_t lag = (handed - shared.codeOf(out.pose) + kCodes) % kCodes;
            if (lag != 0 && lag < kCodes / 2) {
                ++c.behind;
                std::fprintf(stderr, "behind by %lld frames\n", static_cast<long long>(lag));
            }
        }
        if (q % kCheckEvery == 0 && before.version == after.version) {
            uint32_t count;
            if (copyState(before, state, &count)) {
                BrixTimedPose again;
                poseAtTimeFromSamples(state, static_cast<int32_t>(count), t, GetPoseHorizonLimit(),
                                      &settings, &again);
                ++c.verified;
                if (!sameAnswer(out, again)) ++c.differ;
            }
        }
    }
    *result = c;
}

// Returns the counts of all readers; with `pinned`, those of the core-0 reader also in *fifo.
Counts runReaders(Shared& shared, int readers, bool paced, bool pinned, uint64_t questions,
                  double seconds, Counts* fifo) {
    std::vector<Counts> counts(static_cast<size_t>(readers) + 1);
    std::vector<std::thread> threads;
    const int64_t until = steadyNanos() + static_cast<int64_t>(seconds * 1e9);
    for (int r = 0; r < readers; ++r) {
        const ReaderPlan plan{paced, false, questions / static_cast<uint64_t>(readers), until};
        threads.emplace_back(reader, std::ref(shared), plan, 100u + static_cast<uint32_t>(r),
                             &counts[static_cast<size_t>(r)]);
    }
    if (pinned) {
        // Beside the others: the reader that preempts the writer on its core, for as long as
        // the others ask (bounded by --seconds when they ask at 90 Hz).
        const ReaderPlan plan{false, true, 0, until};
        threads.emplace_back(reader, std::ref(shared), plan, 99u, &counts.back());
    }
    // (The core-0 reader's counts are in the total as well.)
    for (std::thread& t : threads) t.join();
    Counts total;
    for (const Counts& c : counts) total.add(c);
    if (fifo != nullptr) *fifo = counts.back();
    return total;
}

void printRow(const char* readers, const char* pace, const Counts& c) {
    std::printf("%-8s %-6s %12" PRIu64 " %7" PRIu64 " %7" PRIu64 " %7" PRIu64 " %10" PRIu64
                " %9" PRIu64 " %9" PRIu64 " %9.1fus %9.1fus %5" PRIu32 " | %10" PRIu64
                " %9.1fus %9.1fus %9.1fus %6" PRIu64 " %7" PRIu64 " %9" PRIu64 " %7" PRIu64
                " %7" PRIu64 " | %9.1fus %6" PRIu64 "\n",
                readers, pace, c.questions, c.nothing, c.behind, c.differ, c.verified, c.overGoal,
                c.overGoal - c.overGoalQuiet, c.longestNanos / 1000.0, c.longestQuietNanos / 1000.0,
                c.mostPublished, c.sampled, c.longestCpuNanos / 1000.0, c.longestOwnNanos / 1000.0,
                c.longestOwnQuietNanos / 1000.0, c.ownOverGoal, c.ownOverGoal - c.ownOverGoalQuiet,
                c.preempted, c.blocked, c.faulted, c.longestControlNanos / 1000.0,
                c.controlOverGoal);
    std::fflush(stdout);
}

// The process's first questions, asked before the readers start, both kinds, 4 ms apart over
// 0.4 s, so that frames, stalls and bursts come between them and each path of the query runs
// at least once (twenty were too few: a reader's first prediction still faulted in code).
constexpr int kFirstQuestions = 100;

struct ColdStart {
    struct {
        int64_t wallNanos;
        int64_t cpuNanos;
        long faults;
    } first;
    int64_t longestNextNanos;
    long nextFaults;
};

ColdStart firstQuestions() {
    ColdStart cold{};
    for (int q = 0; q < kFirstQuestions; ++q) {
        int64_t t = brixMonotonicNanos() + kDisplayAheadNanos;
        PoseHistoryView view;
        PoseSample s;
        if (q % 2 == 1 && poseHistoryView(DEVICE_TYPE_HMD, &view) != 0 && view.count > 1 &&
            poseHistoryViewRead(&view, view.count - 2, &s) != 0) {
            t = s.timeNanos;
        }
        BrixTimedPose out;
        const ThreadUsage before = threadUsage(true);
        const int64_t asked = steadyNanos();
        GetPoseAtTime(DEVICE_TYPE_HMD, t, &out);
        const int64_t took = steadyNanos() - asked;
        const ThreadUsage after = threadUsage(false);
        if (q == 0) {
            cold.first = {took, after.cpuNanos - before.cpuNanos, after.faults - before.faults};
        } else {
            cold.longestNextNanos = std::max(cold.longestNextNanos, took);
            cold.nextFaults += after.faults - before.faults;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    return cold;
}

bool fifoAllowed() {
    bool allowed = false;
    std::thread probe([&] {
        sched_param param{};
        param.sched_priority = 10;
        allowed = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    });
    probe.join();
    return allowed;
}

}  // namespace

int main(int argc, char** argv) {
    bool driven = false;
    bool pinned = false;
    uint64_t questions = 10000000;
    double seconds = 3.0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--writer=driven") {
            driven = true;
        } else if (arg == "--writer=real") {
            driven = false;
        } else if (arg == "--pinned") {
            pinned = true;
        } else if (arg.rfind("--questions=", 0) == 0) {
            questions = std::strtoull(arg.c_str() + 12, nullptr, 10);
        } else if (arg.rfind("--seconds=", 0) == 0) {
            seconds = std::strtod(arg.c_str() + 10, nullptr);
        } else {
            std::fprintf(stderr, "brix_stress_history: unknown argument %s\n", arg.c_str());
            return 2;
        }
    }
    __android_log_set_logger(brixbench::droppingLogger);
    SetFrameLogEnabled(0);
    Shared shared;
    shared.driven = driven;
    if (driven) {
        drivenNanos.store(steadyNanos());
        brixMonotonicSetSource(&drivenSource);
    }
    SetConnectedStatus(1);
    // The velocity of one code step, from a frame handed in alone.
    {
        const brixbench::WirePair pair = codedPair(kCodeDigit * 1000 + 1000);
        SendReportPair(pair.a5, REPORT_SIZE, pair.a6, REPORT_SIZE);
        const TrackedDevicePose head = GetPoseByDeviceType(DEVICE_TYPE_HMD);
        shared.unitX = head.vecVelocity.x / 1000.0;
        shared.unitY = head.vecVelocity.y / 1000.0;
        if (!(std::fabs(shared.unitX) > 0.0) || !(std::fabs(shared.unitY) > 0.0)) {
            std::fprintf(stderr, "brix_stress_history: the head's velocity is not decoded\n");
            return 2;
        }
    }
    if (pinned && !fifoAllowed()) {
        std::printf("SCHED_FIFO is not allowed here: the core-0 reader runs at normal priority\n");
    }
    std::thread writing(writer, std::ref(shared), pinned);
    // Let the sample clock lock and the history fill before the first question.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const ColdStart cold = firstQuestions();

    std::printf("writer %s%s, %u cores\n",
                driven ? "at full speed on a driven clock" : "on the real clock at 60 Hz",
                pinned ? ", pinned to core 0 with a SCHED_FIFO reader beside it" : "",
                std::thread::hardware_concurrency());
    std::printf(
        "the process's first questions (not counted below): the first %.1f us (%.1f us of CPU, %ld "
        "page faults), the longest of the next %d %.1f us (%ld page faults)\n",
        cold.first.wallNanos / 1000.0, cold.first.cpuNanos / 1000.0, cold.first.faults,
        kFirstQuestions - 1, cold.longestNextNanos / 1000.0, cold.nextFaults);
    std::printf(
        "%-8s %-6s %12s %7s %7s %7s %10s %9s %9s %11s %11s %5s | %10s %11s %11s %11s %6s "
        "%7s %9s %7s %7s | %11s %6s\n",
        "readers", "pace", "questions", "nothing", "behind", "differ", "checked", ">50us",
        "publish", "longest", "quiet", "most", "sampled", "cpu", "own", "own quiet", ">50us",
        "publish", "preempted", "blocked", "faulted", "control", ">50us");
    PoseHistoryView startView;
    poseHistoryView(DEVICE_TYPE_HMD, &startView);
    const int64_t startNanos = steadyNanos();
    Counts all;
    Counts fifoAll;
    for (bool paced : {true, false}) {
        for (int readers : {1, 2, 4}) {
            Counts fifo;
            const Counts c = runReaders(shared, readers, paced, pinned, questions, seconds, &fifo);
            all.add(c);
            if (pinned) {
                fifoAll.add(fifo);
                printRow("core 0", "bursts", fifo);
            }
            printRow(std::to_string(readers).c_str(), paced ? "90 Hz" : "flat", c);
        }
    }
    PoseHistoryView endView;
    poseHistoryView(DEVICE_TYPE_HMD, &endView);
    const double spanSeconds = (steadyNanos() - startNanos) / 1e9;
    shared.stop.store(true);
    writing.join();
    printRow("all", "", all);
    std::printf("%" PRIu32 " states of the head's history published in %.0f s: %.0f a second\n",
                endView.version - startView.version, spanSeconds,
                (endView.version - startView.version) / spanSeconds);
    if (pinned) printRow("core 0", "all", fifoAll);
    const bool ok = all.nothing == 0 && all.behind == 0 && all.differ == 0;
    std::printf("%s\n", ok ? "no wrong answer" : "WRONG ANSWERS");
    return ok ? 0 : 1;
}

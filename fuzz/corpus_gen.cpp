// Writes the seed corpora of the fuzz targets: brix_fuzz_corpus <corpus dir>.
// Every seed is made here: report pairs by the kit simulator (tools/sim) from device states and
// its scripted scenario, written plain (the intake harness enciphers them with the build's key
// at run time, so no seed depends on a key), the acceptance edges by changing single bytes, and
// the other targets' inputs from the edges of their rules. The output is the same on every run.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "harness/fuzz_harness.h"
#include "sim/kit_sim.h"
#include "decode/report_layout.h"
#include "sim/scenario.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Plain {
    uint8_t a5[REPORT_SIZE] = {};
    uint8_t a6[REPORT_SIZE] = {};
};

void putPair(uint8_t* report, int offset, int32_t value) {
    kitSimPutPair(report, offset, value);
}

// A still kit as the simulator writes it (plain, not yet enciphered): every device present and
// tracked, measured mode; the base station's two battery bytes differ so that the variant's
// choice between them shows.
Plain restingPair() {
    KitSimFrame frame = kitSimDefaultFrame();
    frame.hmd.pos.y = 1.6f;
    frame.left.pose.pos = BrixVector3{-0.25f, 1.1f, -0.3f};
    frame.right.pose.pos = BrixVector3{0.25f, 1.1f, -0.3f};
    frame.left.battery = 80;
    frame.right.battery = 40;
    frame.baseStationY = 0.35f;
    Plain p;
    kitSimWritePlain(&frame, p.a5, p.a6);
    p.a6[A6_BASE_BATTERY_V2] = 70;
    p.a6[A6_BASE_BATTERY_OTHER] = 20;
    return p;
}

// Frames of the simulator's scripted scenario (plain), from a time on, at the scenario's rate.
std::vector<Plain> scenarioFrames(uint8_t frameMode, double fromSeconds, int count) {
    KitSimScenario scenario = kitSimScenarioDefaults();
    scenario.frameMode = frameMode;
    std::vector<Plain> frames;
    for (int i = 0; i < count; ++i) {
        const KitSimFrame frame = kitSimScenarioFrame(&scenario, fromSeconds + i / scenario.rateHz);
        Plain p;
        kitSimWritePlain(&frame, p.a5, p.a6);
        frames.push_back(p);
    }
    return frames;
}

void setDerived(uint8_t* report, int offset) {
    report[offset] = DERIVED_TRIPLE_0;
    report[offset + 1] = DERIVED_TRIPLE_1;
    report[offset + 2] = DERIVED_TRIPLE_2;
}

struct Frame {
    uint8_t flags = brixfuzz::INTAKE_ENCIPHER | brixfuzz::INTAKE_CONNECTED;
    int32_t field = 0;  // channel key, or the odd connected value
    uint32_t advanceMicros = 16667;
    Bytes a5;
    Bytes a6;
};

Frame frameOf(const Plain& p) {
    Frame f;
    f.a5.assign(p.a5, p.a5 + REPORT_SIZE);
    f.a6.assign(p.a6, p.a6 + REPORT_SIZE);
    return f;
}

Bytes encode(const std::vector<Frame>& frames) {
    Bytes out;
    for (const Frame& f : frames) {
        out.push_back(f.flags);
        out.push_back(static_cast<uint8_t>(f.field >> 8));
        out.push_back(static_cast<uint8_t>(f.field));
        out.push_back(static_cast<uint8_t>(f.advanceMicros >> 16));
        out.push_back(static_cast<uint8_t>(f.advanceMicros >> 8));
        out.push_back(static_cast<uint8_t>(f.advanceMicros));
        out.push_back(static_cast<uint8_t>(f.a5.size()));
        out.insert(out.end(), f.a5.begin(), f.a5.end());
        out.push_back(static_cast<uint8_t>(f.a6.size()));
        out.insert(out.end(), f.a6.begin(), f.a6.end());
    }
    return out;
}

// A fixed-seed generator for the seeds that carry arbitrary field values.
struct Lcg {
    uint32_t state;
    uint8_t next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<uint8_t>(state >> 24);
    }
};

bool writeFile(const std::string& dir, const std::string& name, const Bytes& bytes) {
    const std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

std::vector<Frame> repeat(Frame f, int count) {
    return std::vector<Frame>(count, f);
}

// Arrivals for the sample clock, from the kit's frame clock: frame k measured at
// k * periodMicros, arriving `delay` later. The advances are the spacing of the arrivals.
struct Arrivals {
    std::vector<uint32_t> advances;
    double lastArrival = 0.0;
    Lcg lcg{20261231u};

    // A delay of 0 to 3 ms, from the fixed-seed generator.
    double jitter() { return 3000.0 * lcg.next() / 255.0; }
    void arrive(double at) {
        advances.push_back(static_cast<uint32_t>(at - lastArrival + 0.5));
        lastArrival = static_cast<double>(static_cast<int64_t>(at + 0.5));
    }
    // `count` frames of a period from `measured` on, each with its own delay; returns the time
    // the next frame would be measured.
    double frames(double measured, double periodMicros, int count) {
        for (int k = 0; k < count; ++k) arrive(measured + k * periodMicros + jitter());
        return measured + count * periodMicros;
    }
};

// The clock's paths, each behind enough frames to lock (0.35 s and six frames): a skewed clock
// with jitter, a reader stall whose held frames arrive together, a frame earlier than the clock
// allows, a pause that resumes at another phase with a lost frame after it, a change of period.
// Every frame asks the sample clock and the poses at times.
void clockSeeds(std::vector<std::pair<std::string, Bytes>>& seeds) {
    using namespace brixfuzz;
    const std::vector<Plain> moving = scenarioFrames(0, 0.0, INTAKE_MAX_FRAMES);
    const double skewed = 16667.0 * (1.0 + 100e-6);  // a kit crystal 100 ppm slow
    const double start = 1000.0;                     // after the last frame of a previous input
    auto seed = [&](const char* name, const Arrivals& a) {
        std::vector<Frame> frames;
        for (size_t k = 0; k < a.advances.size() && k < moving.size(); ++k) {
            Frame f = frameOf(moving[k]);
            f.flags |= INTAKE_ASK_TIME;
            f.advanceMicros = a.advances[k];
            frames.push_back(f);
        }
        seeds.push_back({name, encode(frames)});
    };
    {
        Arrivals a;
        a.frames(start, skewed, INTAKE_MAX_FRAMES);
        seed("clock-skew-jitter", a);
    }
    {
        Arrivals a;
        double next = a.frames(start, skewed, 22);
        // Three frames held by a stalled reader, handed in together microseconds apart.
        const double handed = next + 2 * skewed + 1500.0;
        for (int k = 0; k < 3; ++k) a.arrive(handed + 2.0 * k);
        a.frames(next + 3 * skewed, skewed, 6);
        seed("clock-burst", a);
    }
    {
        Arrivals a;
        a.frames(start, skewed, 25);
        // Half a period after the last frame, from a kit that restarted its clock: before the
        // line says the next frame was measured.
        const double early = a.lastArrival + 8000.0;
        a.arrive(early);
        a.frames(early - 1000.0 + skewed, skewed, 6);
        seed("clock-early-frame", a);
    }
    {
        Arrivals a;
        double next = a.frames(start, 50001.0, 10);
        // A pause of 0.4 s resuming at another phase, then a frame that never arrives.
        next = a.frames(next + 400000.0 + 12345.0, 50001.0, 5);
        a.frames(next + 50001.0, 50001.0, 9);
        seed("clock-pause-relock", a);
    }
    {
        Arrivals a;
        const double next = a.frames(start, skewed, 22);
        a.frames(next, 3 * skewed, 10);
        seed("clock-period-change", a);
    }
}

void intakeSeeds(std::vector<std::pair<std::string, Bytes>>& seeds) {
    using namespace brixfuzz;
    const Plain rest = restingPair();
    seeds.push_back({"measured", encode({frameOf(rest)})});

    // Slices of the scripted scenario in both modes: left grip and its release (0.8-1.8 s),
    // right touchpad (1.0-2.0 s), right grip release (2.6 s), left home (2.7-2.95 s), right
    // controller untracked (5.0-5.4 s).
    const double sliceStarts[] = {0.0, 1.7, 2.55, 2.65, 4.95};
    for (int mode = 0; mode < 2; ++mode) {
        for (double from : sliceStarts) {
            std::vector<Frame> frames;
            for (const Plain& p : scenarioFrames(static_cast<uint8_t>(mode), from, 24)) {
                frames.push_back(frameOf(p));
            }
            char name[48];
            std::snprintf(name, sizeof name, "scenario-%s-%04d", mode == 0 ? "measured" : "derived",
                          static_cast<int>(from * 1000));
            seeds.push_back({name, encode(frames)});
        }
    }

    Frame disconnected = frameOf(rest);
    disconnected.flags = INTAKE_ENCIPHER;
    seeds.push_back({"measured-disconnected", encode({disconnected})});

    Frame raw = frameOf(rest);
    raw.flags = INTAKE_CONNECTED;
    seeds.push_back({"not-enciphered", encode({raw})});

    const int derivedOffsets[3][2] = {{1, A6_VARIANT}, {0, A5_LEFT_VARIANT}, {0, A5_RIGHT_VARIANT}};
    const char* derivedNames[3] = {"derived-a6", "derived-left", "derived-right"};
    for (int i = 0; i < 3; ++i) {
        Plain p = rest;
        setDerived(derivedOffsets[i][0] == 1 ? p.a6 : p.a5, derivedOffsets[i][1]);
        seeds.push_back({derivedNames[i], encode(repeat(frameOf(p), 4))});
    }

    // Derived-mode intervals: a second and a quarter, exactly two seconds.
    Plain derived = rest;
    setDerived(derived.a5, A5_LEFT_VARIANT);
    Frame slow = frameOf(derived);
    slow.advanceMicros = 1250000;
    Frame whole = frameOf(derived);
    whole.advanceMicros = 2000000;
    seeds.push_back(
        {"derived-intervals", encode({frameOf(derived), slow, whole, frameOf(derived)})});

    // Grip pressed, moved and let go in derived mode, then frames through the hold window.
    for (int side = 0; side < 2; ++side) {
        std::vector<Frame> frames;
        const int buttons = side == 0 ? A5_LEFT_BUTTONS : A5_RIGHT_BUTTONS;
        const int posX = side == 0 ? A5_LEFT_POS_X : A5_RIGHT_POS_X;
        for (int step = 0; step < 12; ++step) {
            Plain p = derived;
            p.a5[buttons] = step < 6 ? 2 : 0;
            putPair(p.a5, posX, (side == 0 ? -2500 : 2500) + 150 * step);
            Frame f = frameOf(p);
            f.advanceMicros = step < 6 ? 16667 : 8000;
            frames.push_back(f);
        }
        seeds.push_back({side == 0 ? "grip-release-left" : "grip-release-right", encode(frames)});
    }

    // Home pressed and held past half a second, on each side.
    for (int side = 0; side < 2; ++side) {
        std::vector<Frame> frames;
        for (int step = 0; step < 8; ++step) {
            Plain p = rest;
            p.a5[side == 0 ? A5_LEFT_BUTTONS : A5_RIGHT_BUTTONS] = step < 5 ? 8 : 0;
            Frame f = frameOf(p);
            f.advanceMicros = 120000;
            frames.push_back(f);
        }
        seeds.push_back({side == 0 ? "home-left" : "home-right", encode(frames)});
    }

    // Touchpad and touches across their byte values.
    {
        std::vector<Frame> frames;
        const uint8_t pads[] = {0, 1, 127, 128, 129, 254, 255, 200};
        for (uint8_t v : pads) {
            Plain p = rest;
            p.a5[A5_LEFT_TOUCHPAD_X] = v;
            p.a5[A5_LEFT_TOUCHPAD_Y] = static_cast<uint8_t>(255 - v);
            p.a5[A5_RIGHT_TOUCHPAD_X] = v;
            p.a5[A5_RIGHT_TOUCHPAD_Y] = static_cast<uint8_t>(v ^ 0x55);
            p.a5[A5_LEFT_TOUCHES] = v;
            p.a5[A5_LEFT_BUTTONS] = static_cast<uint8_t>(v & 0x03);
            frames.push_back(frameOf(p));
        }
        seeds.push_back({"touchpad-sweep", encode(frames)});
    }

    // Battery bytes across the level bands, for both base-station bytes.
    {
        std::vector<Frame> frames;
        const uint8_t levels[] = {0, 1, 32, 33, 65, 66, 253, 254, 255};
        for (uint8_t v : levels) {
            Plain p = rest;
            p.a5[A5_LEFT_BATTERY] = v;
            p.a5[A5_RIGHT_BATTERY] = static_cast<uint8_t>(255 - v);
            p.a6[A6_BASE_BATTERY_V2] = v;
            p.a6[A6_BASE_BATTERY_OTHER] = v;
            p.a6[A6_VARIANT] = static_cast<uint8_t>(2 + v % 3);
            frames.push_back(frameOf(p));
        }
        seeds.push_back({"battery-bands", encode(frames)});
    }

    // Acceptance: wrong markers, variants out of range, channel key match and mismatch.
    {
        Plain p = rest;
        p.a5[A5_MARKER] = 0xA6;
        seeds.push_back({"wrong-marker-a5", encode({frameOf(p)})});
        p = rest;
        p.a6[A6_MARKER] = 0x00;
        seeds.push_back({"wrong-marker-a6", encode({frameOf(p)})});
        const uint8_t variants[] = {0, 1, 5, 255};
        std::vector<Frame> frames;
        for (uint8_t v : variants) {
            p = rest;
            p.a6[A6_VARIANT] = v;
            frames.push_back(frameOf(p));
        }
        seeds.push_back({"variant-out-of-range", encode(frames)});

        p = rest;
        putPair(p.a6, A6_CHANNEL_KEY, 4660);
        Frame match = frameOf(p);
        match.flags |= INTAKE_CHANNEL;
        match.field = 4660;
        Frame mismatch = match;
        mismatch.field = 4661;
        seeds.push_back({"channel-key", encode({match, mismatch, match})});
    }

    // Arrays the intake must drop: short, empty, missing; and longer than a report.
    {
        Frame shortA5 = frameOf(rest);
        shortA5.a5.resize(REPORT_SIZE - 1);
        Frame shortA6 = frameOf(rest);
        shortA6.a6.resize(REPORT_SIZE - 1);
        Frame empty = frameOf(rest);
        empty.a5.clear();
        empty.a6.clear();
        Frame missing = frameOf(rest);
        missing.flags |= INTAKE_NULL_A5 | INTAKE_NULL_A6;
        seeds.push_back({"short-and-missing", encode({shortA5, shortA6, empty, missing})});
        Frame longer = frameOf(rest);
        longer.a5.resize(200, 0x5A);
        longer.a6.resize(96, 0xA5);
        seeds.push_back({"longer-than-report", encode({longer, frameOf(rest)})});
    }

    // Connected flag values other than 1 open the queries too.
    {
        Frame two = frameOf(rest);
        two.flags = INTAKE_ENCIPHER | INTAKE_CONNECTED_ODD;
        two.field = 2;
        Frame negative = two;
        negative.field = -1;
        seeds.push_back({"connected-odd", encode({two, negative})});
    }

    // Arbitrary field values behind valid markers, in both modes.
    Lcg lcg{20240601u};
    for (int i = 0; i < 8; ++i) {
        std::vector<Frame> frames;
        for (int step = 0; step < 6; ++step) {
            Plain p;
            for (uint8_t& b : p.a5) b = lcg.next();
            for (uint8_t& b : p.a6) b = lcg.next();
            Frame f = frameOf(p);
            f.flags = INTAKE_ENCIPHER | INTAKE_FIX_MARKERS | INTAKE_CONNECTED;
            if (i % 2 == 1) setDerived(f.a5.data(), A5_LEFT_VARIANT);
            f.advanceMicros = 1000u * lcg.next();
            frames.push_back(f);
        }
        seeds.push_back({"noise-" + std::to_string(i), encode(frames)});
    }
}

void charToIntSeeds(std::vector<std::pair<std::string, Bytes>>& seeds) {
    struct Case {
        const char* name;
        int32_t width;
        uint8_t high;
        uint8_t low;
    };
    const Case cases[] = {{"pair-01-80", 2, 0x01, 0x80},
                          {"pair-ff-ff", 2, 0xFF, 0xFF},
                          {"pair-80-00", 2, 0x80, 0x00},
                          {"pair-7f-7f", 2, 0x7F, 0x7F},
                          {"pair-80-80", 2, 0x80, 0x80},
                          {"pair-00-7f", 2, 0x00, 0x7F},
                          {"byte-c8", 1, 0xC8, 0x00},
                          {"width-3", 3, 0x12, 0x34},
                          {"width-0", 0, 0x12, 0x34},
                          {"width-negative", -1, 0x12, 0x34},
                          {"width-large", 0x7FFFFFFF, 0x12, 0x34}};
    for (const Case& c : cases) {
        const uint32_t w = static_cast<uint32_t>(c.width);
        Bytes b = {static_cast<uint8_t>(w),
                   static_cast<uint8_t>(w >> 8),
                   static_cast<uint8_t>(w >> 16),
                   static_cast<uint8_t>(w >> 24),
                   0,
                   c.high,
                   c.low};
        seeds.push_back({c.name, b});
    }
    // A whole report with the offset chosen near its end.
    Bytes report = {2, 0, 0, 0, 62};
    Lcg lcg{7u};
    for (int i = 0; i < REPORT_SIZE; ++i) report.push_back(lcg.next());
    seeds.push_back({"report-end", report});
}

void cipherSeeds(std::vector<std::pair<std::string, Bytes>>& seeds) {
    struct Case {
        const char* name;
        uint8_t blockSize;
        uint8_t loopTime;
    };
    // The fixed settings, then sizes and loop counts at the edges of the valid range: no whole
    // word, one word, the last valid size, past the report, and a round count that wraps to 0.
    const Case cases[] = {
        {"fixed-settings", 63, 1}, {"block-0", 0, 1},     {"block-3", 3, 1},
        {"block-4", 4, 1},         {"block-7", 7, 1},     {"block-60", 60, 1},
        {"block-64", 64, 1},       {"block-255", 255, 1}, {"rounds-wrap", 4, 204},
        {"loop-0", 63, 0},         {"loop-255", 63, 255}, {"published-rounds", 63, 6}};
    Lcg lcg{99u};
    for (const Case& c : cases) {
        Bytes b = {c.blockSize, c.loopTime, 0xB9, 0x79, 0x37, 0x9E};
        for (int i = 0; i < 16; ++i) b.push_back(lcg.next());  // any key: not the kit's
        for (int i = 0; i < REPORT_SIZE; ++i) b.push_back(lcg.next());
        seeds.push_back({c.name, b});
    }
    Bytes zeros(brixfuzz::CIPHER_SETTINGS_SIZE + REPORT_SIZE, 0);
    zeros[0] = 63;
    zeros[1] = 1;
    seeds.push_back({"all-zero-key-and-report", zeros});
}

void captureSeeds(std::vector<std::pair<std::string, Bytes>>& seeds) {
    auto header = [](uint64_t startMicros) {
        Bytes b(CAPTURE_HEADER_SIZE);
        captureEncodeHeader(b.data(), startMicros);
        return b;
    };
    auto append = [](Bytes& b, uint64_t timestamp, const Bytes& a5, const Bytes& a6) {
        uint8_t fixed[CAPTURE_RECORD_HEADER_SIZE];
        captureEncodeRecordHeader(fixed, timestamp, static_cast<uint16_t>(a5.size()),
                                  static_cast<uint16_t>(a6.size()));
        b.insert(b.end(), fixed, fixed + sizeof fixed);
        b.insert(b.end(), a5.begin(), a5.end());
        b.insert(b.end(), a6.begin(), a6.end());
    };
    const uint64_t start = 1700000000ull * 1000000ull;
    Bytes scenario = header(start);
    int n = 0;
    for (const Plain& p : scenarioFrames(1, 0.8, 12)) {
        append(scenario, start + 16667ull * n++, Bytes(p.a5, p.a5 + REPORT_SIZE),
               Bytes(p.a6, p.a6 + REPORT_SIZE));
    }
    seeds.push_back({"scenario-12", scenario});
    seeds.push_back({"header-only", header(start)});

    const Plain rest = restingPair();
    const Bytes a5(rest.a5, rest.a5 + REPORT_SIZE);
    const Bytes a6(rest.a6, rest.a6 + REPORT_SIZE);
    Bytes odd = header(0);
    append(odd, 0, Bytes(), a6);                          // a report handed in as null
    append(odd, 1, Bytes(a5.begin(), a5.end() - 1), a6);  // a short report
    append(odd, 2, Bytes(200, 0x5A), Bytes(3, 0xA6));     // longer and shorter than a report
    append(odd, UINT64_MAX, a5, a6);                      // the last timestamp there is
    seeds.push_back({"odd-lengths", odd});

    Bytes two = header(start);
    append(two, start, a5, a6);
    append(two, start + 16667, a5, a6);
    seeds.push_back({"truncated-header", Bytes(two.begin(), two.begin() + 10)});
    Bytes magic = two;
    magic[3] = 'Y';
    seeds.push_back({"bad-magic", magic});
    Bytes version = two;
    version[8] = 2;
    seeds.push_back({"bad-version", version});
    Bytes reserved = two;
    reserved[10] = 1;
    seeds.push_back({"reserved-set", reserved});
    Bytes flags = two;
    flags[15] = 0x80;
    seeds.push_back({"flags-set", flags});
    seeds.push_back(
        {"truncated-fixed-part", Bytes(two.begin(), two.end() - (2 * REPORT_SIZE + 5))});
    seeds.push_back({"truncated-reports", Bytes(two.begin(), two.end() - 1)});
    Bytes huge = header(start);
    append(huge, start, a5, a6);
    huge[CAPTURE_HEADER_SIZE + 8] = 0xFF;  // an A5 length of 65535 with 128 bytes behind it
    huge[CAPTURE_HEADER_SIZE + 9] = 0xFF;
    seeds.push_back({"length-past-end", huge});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus dir>\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    struct Target {
        const char* name;
        void (*make)(std::vector<std::pair<std::string, Bytes>>&);
    };
    const Target targets[] = {{"fuzz_intake", intakeSeeds},
                              {"fuzz_clock", clockSeeds},
                              {"fuzz_char_to_int", charToIntSeeds},
                              {"fuzz_cipher", cipherSeeds},
                              {"fuzz_capture", captureSeeds}};
    mkdir(root.c_str(), 0755);
    for (const Target& t : targets) {
        const std::string dir = root + "/" + t.name;
        mkdir(dir.c_str(), 0755);
        std::vector<std::pair<std::string, Bytes>> seeds;
        t.make(seeds);
        for (const auto& seed : seeds) {
            if (!writeFile(dir, seed.first, seed.second)) {
                std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), seed.first.c_str());
                return 1;
            }
        }
        std::printf("%s: %zu seeds\n", t.name, seeds.size());
    }
    return 0;
}

// The live view's capture port (docs/view.md, "Live"): the app's stream comes in here, is
// checked as it comes, and is handed to a decoder process of its own whose lines go into the
// hub. One stream at a time holds the port, and none can hold it without sending:
//   - a stream that is no capture is refused as soon as its header is in, before any decoder
//     starts;
//   - a stream starts its session with its first complete record (a header alone starts none),
//     and is closed when none is in within kLiveFirstRecordMillis of its connection;
//   - a stream silent for kLiveSilenceMillis is closed (a kit sends 60 records a second, and the
//     app's capture holds at most half a second of them before it drops);
//   - a new stream while one runs is closed at once, unless the running one has been silent for
//     kLiveReplaceMillis: then the new one replaces it (the app reconnected);
//   - a stream that ends makes room at once: the next is taken while the last decoder finishes,
//     and its decoder starts when that one is done, so that their events keep their order.
// Time is given to each step, never read here, so a test drives it.
//
// One thread (the tool's loop) owns a LiveIntake.
#ifndef BRIX_TOOLS_VIEW_LIVE_INTAKE_H
#define BRIX_TOOLS_VIEW_LIVE_INTAKE_H

#include <poll.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "capture/capture_stream.h"
#include "view/live/live_hub.h"

constexpr int64_t kLiveFirstRecordMillis = 2000;
constexpr int64_t kLiveSilenceMillis = 5000;
constexpr int64_t kLiveReplaceMillis = 500;
constexpr size_t kLiveHeldBytes =
    1 << 20;  // read no more of a stream while its decoder lags this much

// Starts the decoder of the stream `name`: *toDecoder is its standard input, *fromDecoder its
// standard output, both non-blocking. False with errno set.
using LiveDecoderStart =
    std::function<bool(const std::string& name, int* toDecoder, int* fromDecoder, pid_t* pid)>;

struct LiveDecoder {
    std::string name;
    int to = -1;    // closed once the stream ended and every byte is written
    int from = -1;  // closed at its end of file
    pid_t pid = -1;
    bool started = false;  // the process runs (once every decoder before it is done)
    std::string toWrite;
    std::string lines;  // a line not yet whole
    bool inputDone = false;
    bool session = false;  // its first record came: the hub's session is its
    bool ended = false;    // it said how the stream ended
};

struct LiveIncoming {
    int socket = -1;
    std::string peer;
    std::string name;
    int64_t connectedMillis = 0;
    int64_t lastByteMillis = 0;
    CaptureStream parser;
    std::string held;       // its bytes until its first record is whole
    bool decoding = false;  // it has a decoder: the last of LiveIntake::decoders
};

struct LiveIntake {
    int listener = -1;
    int port = 0;
    LiveHub* hub = nullptr;
    LiveDecoderStart start;
    int streams = 0;                    // connections taken
    int sessions = 0;                   // sessions started
    LiveIncoming stream;                // the stream holding the port, when socket >= 0
    std::vector<LiveDecoder> decoders;  // oldest first; earlier ones finishing
};

// Listens on 127.0.0.1:port (0: any free port; `port` is then the one taken).
bool liveIntakeListen(LiveIntake* intake, int port, std::string* error);
void liveIntakeWatch(const LiveIntake& intake, std::vector<pollfd>* fds);
// One turn at nowMillis; `ready` is what poll returned (empty when poll was not asked).
void liveIntakeStep(LiveIntake* intake, const pollfd* ready, size_t count, int64_t nowMillis);
void liveIntakeClose(LiveIntake* intake);

#endif

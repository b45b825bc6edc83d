// brix-view --live (docs/view.md, "Live"): a running app's capture stream, watched in the
// browser while it comes. The tool listens for one stream at a time on the loopback address,
// decodes each in a process of its own through the replay engine (the library's state lives as
// long as a process, so each stream meets a library that has seen nothing before), and serves
// the page and the decoded records over HTTP, also on the loopback address only.
#ifndef BRIX_TOOLS_VIEW_LIVE_H
#define BRIX_TOOLS_VIEW_LIVE_H

#include <cstdint>

// "brix-view --live [PORT] [options]": listens until killed. Exit status 2 for a bad command
// line, 1 when a port cannot be had.
int viewLiveMain(int argc, char** argv);

// "brix-view --live-decode [options]", started by viewLiveMain for each stream: reads the
// stream on standard input and writes one line per event on standard output (live_decode.cpp
// lists them). Not for people.
int viewLiveDecodeMain(int argc, char** argv);

// The settings both take.
struct ViewLiveSettings {
    int64_t horizonMicros = 20000;
    bool setChannelKey = false;
    int32_t channelKey = 0;
    bool setHmdType = false;
    int32_t hmdType = 0;
    bool passLog = false;
    int64_t keepSeconds = 5 * 60;  // how much of a session the tool and its pages keep
};

#endif

// The session page: one self-contained HTML file that opens from disk. It carries the page's
// own script and style, three.js as the build installed it, a small JSON description of the
// session (tables, marks, counters, the replay's summary) and the tables' numbers, compressed:
// each column as whole numbers at its scale, as differences from the previous row, gzip'd and in
// base64 (the page inflates them with the browser's DecompressionStream).
// Any thread; nothing shared.
#ifndef BRIX_TOOLS_VIEW_PAGE_H
#define BRIX_TOOLS_VIEW_PAGE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "brix/BrixCore.h"
#include "view/session.h"

struct ViewPageInfo {
    std::string capture;  // the capture's name as given
    std::string replay;   // "paced" or "fast"
    std::string summary;  // brix-replay's summary text
    IntakeDiagnostics intake{};
    std::string truth;           // the truth file's name, empty without one
    double horizonMs = 0;        // the horizon of the table "horizon", when there is one
    bool channelKeySet = false;  // the replay set this key before its first record
    int32_t channelKey = 0;
    // A live page (view/live): its settings as a JSON object; empty for a capture's page.
    std::string live;
};

// A JSON string; every "<" is written "\u003c", so that no text can end the script element it
// sits in or open a comment there ("</script", "<!--").
std::string viewJsonString(const std::string& text);

// The intake counters as a JSON object, each under its name in the record.
std::string viewIntakeJson(const IntakeDiagnostics& counters);

// The tables' numbers in the page's layout, before compression (for tests and measurements).
std::vector<uint8_t> viewEncodeTables(const ViewSession& session);

// Writes the page to `out` (the output guard's file, common/outputs.h). False with a message on
// failure.
bool viewWritePage(FILE* out, const ViewSession& session, const ViewPageInfo& info,
                   std::string* error);

#endif

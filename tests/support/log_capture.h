// Captures the lines the library writes to the Android log, through liblog's own
// __android_log_set_logger: what a test sees is what the host's log would show.
#ifndef BRIX_TEST_LOG_CAPTURE_H
#define BRIX_TEST_LOG_CAPTURE_H

#include <string>
#include <vector>

namespace brixtest {

struct LogLine {
    int priority;
    std::string tag;
    std::string message;
};

void logCaptureInstall();
void logCaptureClear();
std::vector<LogLine> logCaptureLines();
// The messages alone, in order.
std::vector<std::string> logCaptureMessages();

}  // namespace brixtest

#endif

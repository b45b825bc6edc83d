/*
 * Routes Android log lines into a list that tests read back as copies. One mutex guards the list,
 * so lines may arrive from other threads; logCaptureInstall must run before the logging to be
 * seen.
 */
#include "support/log_capture.h"

#include <android/log.h>

#include <mutex>

namespace brixtest {
namespace {
std::mutex linesMutex;
std::vector<LogLine> lines;

void captureLogger(const struct __android_logger_data* data, const char* message) {
    std::lock_guard<std::mutex> lock(linesMutex);
    // A null tag or message becomes an empty string, because std::string cannot be built from
    // null.
    lines.push_back(LogLine{data->priority, data->tag != nullptr ? data->tag : "",
                            message != nullptr ? message : ""});
}
}  // namespace

void logCaptureInstall() {
    logCaptureClear();
    __android_log_set_logger(&captureLogger);
}

void logCaptureClear() {
    std::lock_guard<std::mutex> lock(linesMutex);
    lines.clear();
}

std::vector<LogLine> logCaptureLines() {
    std::lock_guard<std::mutex> lock(linesMutex);
    return lines;
}

std::vector<std::string> logCaptureMessages() {
    std::vector<std::string> messages;
    for (const LogLine& line : logCaptureLines()) messages.push_back(line.message);
    return messages;
}

}  // namespace brixtest

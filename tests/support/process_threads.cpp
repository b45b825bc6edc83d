#include "process_threads.h"

#include <dirent.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace brixtest {

int processThreadCount() {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    int count = 0;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(tasks);
    return count;
}

int processThreadBaseline() {
    std::thread([] {}).join();
    return processThreadCount();
}

int processMappingCount() {
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);) ++count;
    return count;
}

bool pollUntil(const std::function<bool()>& condition, int deadlineMillis) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMillis);
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

}  // namespace brixtest

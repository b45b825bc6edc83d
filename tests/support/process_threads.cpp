#include "support/process_threads.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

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
        if (entry->d_name[0] == '.') continue;
        // A thread that has been joined can stay in the list for a moment while it finishes
        // exiting (the join wakes on its exit notice); by then it has let go of the process's
        // memory, and its status shows no VmSize line. Only threads that still run count.
        const std::string status = std::string("/proc/self/task/") + entry->d_name + "/status";
        std::ifstream in(status);
        for (std::string line; std::getline(in, line);) {
            if (line.compare(0, 7, "VmSize:") == 0) {
                ++count;
                break;
            }
        }
    }
    closedir(tasks);
    return count;
}

int processThreadBaseline() {
    pid_t tid = 0;
    std::thread([&tid] { tid = static_cast<pid_t>(syscall(SYS_gettid)); }).join();
    // The joined thread's task can outlive the join for a moment (the join wakes on the
    // thread's exit notice, not on its removal; under qemu-user the gap is long enough to see):
    // count only once it has left /proc/self/task.
    const std::string task = "/proc/self/task/" + std::to_string(tid);
    pollUntil([&task] { return access(task.c_str(), F_OK) != 0; }, 2000);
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

// Test-only JNI library of the JVM suite (Java class brixtest.TestSupport).
//
// - Captures the Android log through liblog's __android_log_set_logger. liblog is one shared
//   library in the process, so this sees every line libBrixCore writes, exactly as the host's
//   logger would receive it.
// - Enciphers report bytes with libBrixCore's own btea_encrypt (the build's test key), so Java
//   tests can build pairs byte by byte.
// - Calls the exported CallVRHome directly, from the calling Java thread or from a native thread
//   the VM does not know.
//
// Every JNI call that can throw is checked before the next one: the suite runs under -Xcheck:jni.
#include <android/log.h>
#include <jni.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "brix/BrixCore.h"

namespace {

std::mutex linesMutex;
std::vector<std::string> lines;

char priorityLetter(int priority) {
    switch (priority) {
        case ANDROID_LOG_VERBOSE:
            return 'V';
        case ANDROID_LOG_DEBUG:
            return 'D';
        case ANDROID_LOG_INFO:
            return 'I';
        case ANDROID_LOG_WARN:
            return 'W';
        case ANDROID_LOG_ERROR:
            return 'E';
        case ANDROID_LOG_FATAL:
            return 'F';
        default:
            return '?';
    }
}

static_assert(ANDROID_LOG_INFO == 4, "the library logs at priority 4, shown as I");

// The logcat "brief" form: priority letter, tag, message. A line written to any buffer but the
// main one (which __android_log_print writes to and logcat shows by default) is marked.
void captureLogger(const struct __android_logger_data* data, const char* message) {
    std::string line;
    if (data->buffer_id != LOG_ID_MAIN && data->buffer_id != LOG_ID_DEFAULT) {
        line += "[buffer " + std::to_string(data->buffer_id) + "] ";
    }
    line += priorityLetter(data->priority);
    line += '/';
    line += data->tag != nullptr ? data->tag : "";
    line += ": ";
    line += message != nullptr ? message : "";
    std::lock_guard<std::mutex> lock(linesMutex);
    lines.push_back(line);
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_brixtest_TestSupport_installLogCapture(JNIEnv*, jclass) {
    {
        std::lock_guard<std::mutex> lock(linesMutex);
        lines.clear();
    }
    __android_log_set_logger(&captureLogger);
}

JNIEXPORT void JNICALL Java_brixtest_TestSupport_clearLog(JNIEnv*, jclass) {
    std::lock_guard<std::mutex> lock(linesMutex);
    lines.clear();
}

JNIEXPORT jobjectArray JNICALL Java_brixtest_TestSupport_logLines(JNIEnv* env, jclass) {
    std::vector<std::string> copy;
    {
        std::lock_guard<std::mutex> lock(linesMutex);
        copy = lines;
    }
    jclass stringClass = env->FindClass("java/lang/String");
    if (stringClass == nullptr) return nullptr;
    jobjectArray result =
        env->NewObjectArray(static_cast<jsize>(copy.size()), stringClass, nullptr);
    env->DeleteLocalRef(stringClass);
    if (result == nullptr) return nullptr;
    for (size_t i = 0; i < copy.size(); ++i) {
        jstring text = env->NewStringUTF(copy[i].c_str());
        if (text == nullptr) return nullptr;
        env->SetObjectArrayElement(result, static_cast<jsize>(i), text);
        env->DeleteLocalRef(text);
        if (env->ExceptionCheck()) return nullptr;
    }
    return result;
}

// Enciphers bytes 1..60 of a 64-byte report in place, as the kit sends them.
JNIEXPORT void JNICALL Java_brixtest_TestSupport_encipher(JNIEnv* env, jclass, jbyteArray report) {
    if (report == nullptr || env->GetArrayLength(report) < 64) return;
    uint8_t bytes[64];
    env->GetByteArrayRegion(report, 0, 64, reinterpret_cast<jbyte*>(bytes));
    if (env->ExceptionCheck()) return;
    btea_encrypt(bytes + 1);
    env->SetByteArrayRegion(report, 0, 64, reinterpret_cast<const jbyte*>(bytes));
}

JNIEXPORT void JNICALL Java_brixtest_TestSupport_callVRHome(JNIEnv*, jclass, jint value) {
    CallVRHome(value);
}

// The same entry for the shrunk app's hook class.
JNIEXPORT void JNICALL Java_brixtest_HomeHook_callVRHome(JNIEnv*, jclass, jint value) {
    CallVRHome(value);
}

JNIEXPORT void JNICALL Java_brixtest_TestSupport_callVRHomeFromUnattachedThread(JNIEnv*, jclass,
                                                                                jint value) {
    std::thread caller([value] { CallVRHome(value); });
    caller.join();
}

}  // extern "C"

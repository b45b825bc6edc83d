// The soak's native probe, loaded both as a JVM agent (-agentpath, for the reference counts) and
// as a JNI library of com.ostrel.soak.SoakProbe:
//  - counts the JNI local and global references the VM holds, through the heap roots that the
//    VM's tool interface reports (every thread's local references, every global reference);
//  - makes the frames of a repeating session, enciphered with the library's own cipher and key
//    as the kit sends them;
//  - counts the library's log lines instead of printing a million of them.
// Threads: the counts run on the calling Java thread; the log counter is atomic.
#include <android/log.h>
#include <jni.h>
#include <jvmti.h>

#include <atomic>
#include <cstring>

#include "brix/BrixCore.h"
#include "decode/report_layout.h"

namespace {

jvmtiEnv* tool = nullptr;
std::atomic<int64_t> logLines{0};
std::atomic<int64_t> frameLogLines{0};

// The pair value of the byte rule: high byte first, low byte signed.
void putPair(jbyte* report, int offset, int32_t value) {
    int32_t low = value % 256;
    if (low > 127) low -= 256;
    if (low < -128) low += 256;
    report[offset] = static_cast<jbyte>((value - low) / 256);
    report[offset + 1] = static_cast<jbyte>(low);
}

// Frame number i of a repeating session: both controllers swing along a square (positions in
// report units), the left grip is held and let go every 120 frames (the release-velocity hold in
// derived mode), home is pressed on the right in frame 0 alone (the soak's home gestures), the
// touchpad sweeps, the battery
// bytes walk through every band, and the three A6 variants take turns. Frames of an even block
// of 600 are in derived mode.
void fillPair(jint i, jbyte* a5, jbyte* a6) {
    std::memset(a5, 0, REPORT_SIZE);
    std::memset(a6, 0, REPORT_SIZE);
    a5[A5_MARKER] = static_cast<jbyte>(REPORT_MARKER_A5);
    a6[A6_MARKER] = static_cast<jbyte>(REPORT_MARKER_A6);
    a6[A6_VARIANT] = static_cast<jbyte>(2 + i % 3);
    if ((i / 600) % 2 == 0) {
        a5[A5_LEFT_VARIANT] = DERIVED_TRIPLE_0;
        a5[A5_LEFT_VARIANT + 1] = DERIVED_TRIPLE_1;
        a5[A5_LEFT_VARIANT + 2] = DERIVED_TRIPLE_2;
    }
    const int32_t phase = i % 400;
    const int32_t swing = phase < 200 ? phase * 10 : (400 - phase) * 10;
    putPair(a6, A6_HMD_POS_Y, 16000);
    putPair(a6, A6_HMD_Q0, 10000);
    putPair(a6, A6_HMD_Q1, swing);
    a6[A6_HMD_STATUS] = 3;
    putPair(a6, A6_HEIGHT_OFFSET, 200);
    putPair(a5, A5_LEFT_POS_X, -2500 + swing);
    putPair(a5, A5_LEFT_POS_Y, 11000);
    putPair(a5, A5_LEFT_POS_Z, -swing);
    putPair(a5, A5_LEFT_Q0, 10000);
    a5[A5_LEFT_STATUS] = 3;
    putPair(a5, A5_RIGHT_POS_X, 2500 - swing);
    putPair(a5, A5_RIGHT_POS_Y, 11000 + swing);
    putPair(a5, A5_RIGHT_Q0, 10000);
    a6[A6_RIGHT_STATUS] = 3;
    putPair(a6, A6_RIGHT_VEL_X, swing);
    a5[A5_LEFT_BUTTONS] = (i % 120) < 60 ? 2 : 0;
    // Home (exactly 8) only in frame 0: the soak presses it itself, timed by the wall clock.
    a5[A5_RIGHT_BUTTONS] = i == 0 ? 8 : static_cast<jbyte>(i % 2);
    a5[A5_LEFT_TOUCHPAD_X] = static_cast<jbyte>(i % 256);
    a5[A5_RIGHT_TOUCHPAD_Y] = static_cast<jbyte>(255 - i % 256);
    a5[A5_LEFT_BATTERY] = static_cast<jbyte>(i % 256);
    a5[A5_RIGHT_BATTERY] = 80;
    a6[A6_BASE_BATTERY_V2] = 50;
    a6[A6_BASE_BATTERY_OTHER] = 20;
}

struct ReferenceCounts {
    jlong local;
    jlong global;
};

jint JNICALL countRoot(jvmtiHeapReferenceKind kind, const jvmtiHeapReferenceInfo*, jlong, jlong,
                       jlong, jlong*, jlong*, jint, void* userData) {
    auto* counts = static_cast<ReferenceCounts*>(userData);
    if (kind == JVMTI_HEAP_REFERENCE_JNI_LOCAL) ++counts->local;
    if (kind == JVMTI_HEAP_REFERENCE_JNI_GLOBAL) ++counts->global;
    return 0;  // roots only: objects are not followed
}

void countLogLine(const struct __android_logger_data*, const char* message) {
    logLines.fetch_add(1, std::memory_order_relaxed);
    if (message != nullptr &&
        std::strcmp(message, "Java_com_ostrel_bean_JNICore_sendDataToJNI") == 0) {
        frameLogLines.fetch_add(1, std::memory_order_relaxed);
    }
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Agent_OnLoad(JavaVM* vm, char*, void*) {
    if (vm->GetEnv(reinterpret_cast<void**>(&tool), JVMTI_VERSION_1_2) != JNI_OK) return JNI_ERR;
    jvmtiCapabilities wanted;
    std::memset(&wanted, 0, sizeof wanted);
    wanted.can_tag_objects = 1;  // needed by FollowReferences
    return tool->AddCapabilities(&wanted) == JVMTI_ERROR_NONE ? JNI_OK : JNI_ERR;
}

// {local references, global references}, or null with an exception pending when the probe was
// not loaded as an agent.
JNIEXPORT jlongArray JNICALL Java_com_ostrel_soak_SoakProbe_jniReferenceCounts(JNIEnv* env,
                                                                               jclass) {
    if (tool == nullptr) {
        jclass error = env->FindClass("java/lang/IllegalStateException");
        if (error != nullptr) env->ThrowNew(error, "start the JVM with -agentpath:<probe>");
        return nullptr;
    }
    ReferenceCounts counts{0, 0};
    jvmtiHeapCallbacks callbacks;
    std::memset(&callbacks, 0, sizeof callbacks);
    callbacks.heap_reference_callback = &countRoot;
    if (tool->FollowReferences(0, nullptr, nullptr, &callbacks, &counts) != JVMTI_ERROR_NONE) {
        jclass error = env->FindClass("java/lang/IllegalStateException");
        if (error != nullptr) env->ThrowNew(error, "FollowReferences failed");
        return nullptr;
    }
    const jlong values[2] = {counts.local, counts.global};
    jlongArray result = env->NewLongArray(2);
    if (result == nullptr) return nullptr;
    env->SetLongArrayRegion(result, 0, 2, values);
    return result;
}

// Fills two 64-byte arrays with frame i of the session, enciphered as the kit sends it.
JNIEXPORT void JNICALL Java_com_ostrel_soak_SoakProbe_makePair(JNIEnv* env, jclass, jint i,
                                                               jbyteArray a5Array,
                                                               jbyteArray a6Array) {
    if (a5Array == nullptr || a6Array == nullptr || env->GetArrayLength(a5Array) < REPORT_SIZE ||
        env->GetArrayLength(a6Array) < REPORT_SIZE) {
        return;
    }
    jbyte a5[REPORT_SIZE];
    jbyte a6[REPORT_SIZE];
    fillPair(i, a5, a6);
    btea_encrypt(reinterpret_cast<uint8_t*>(a5) + REPORT_CIPHER_OFFSET);
    btea_encrypt(reinterpret_cast<uint8_t*>(a6) + REPORT_CIPHER_OFFSET);
    env->SetByteArrayRegion(a5Array, 0, REPORT_SIZE, a5);
    env->SetByteArrayRegion(a6Array, 0, REPORT_SIZE, a6);
}

JNIEXPORT void JNICALL Java_com_ostrel_soak_SoakProbe_countLogLines(JNIEnv*, jclass) {
    __android_log_set_logger(&countLogLine);
}

// {all lines, frame lines} since countLogLines.
JNIEXPORT jlongArray JNICALL Java_com_ostrel_soak_SoakProbe_logLineCounts(JNIEnv* env, jclass) {
    const jlong values[2] = {logLines.load(), frameLogLines.load()};
    jlongArray result = env->NewLongArray(2);
    if (result == nullptr) return nullptr;
    env->SetLongArrayRegion(result, 0, 2, values);
    return result;
}

}  // extern "C"

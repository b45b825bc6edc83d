// JNI shell of the input events: no object is created and no array is pinned. The events are
// read in chunks into a local buffer, turned into the longs of the Java layout
// (BRIX_INPUT_EVENT_LONGS) by the native code, and copied out with SetLongArrayRegion; the
// cursor comes in and goes out through the buffer's first longs (BRIX_INPUT_READ_LONGS).
#include <jni.h>

#include <cstddef>

#include "brix/BrixCore.h"
#include "input/input_events.h"
#include "jni/illegal_argument.h"

namespace {

constexpr jsize kHeader = BRIX_INPUT_READ_LONG_COUNT;
constexpr jsize kEventLongs = BRIX_INPUT_EVENT_LONG_COUNT;

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_com_ostrel_bean_JNICore_readInputEvents(JNIEnv* env, jclass,
                                                                    jint deviceType,
                                                                    jlongArray buffer) {
    if (buffer == nullptr) {
        throwIllegalArgument(env, "readInputEvents: the buffer is null");
        return 0;
    }
    const jsize length = env->GetArrayLength(buffer);
    if (length < kHeader + kEventLongs) {
        throwIllegalArgument(env, "readInputEvents: the buffer holds no event (12 longs at least)");
        return 0;
    }
    jlong cursorLong = 0;
    env->GetLongArrayRegion(buffer, BRIX_INPUT_READ_CURSOR, 1, &cursorLong);
    auto cursor = static_cast<uint64_t>(cursorLong);
    const int32_t capacity = (length - kHeader) / kEventLongs;

    constexpr int32_t kChunk = 16;
    BrixInputEvent events[kChunk];
    jlong longs[kChunk * kEventLongs];
    int32_t total = 0;
    BrixInputRead r{0, 0, 0, 0};
    uint64_t dropped = 0;
    for (;;) {
        const int32_t room = capacity - total;
        const int32_t n =
            brix_ReadInputEvents(deviceType, &cursor, events, room < kChunk ? room : kChunk, &r);
        dropped += r.dropped;
        for (int32_t k = 0; k < n; ++k) {
            int64_t values[kEventLongs];
            inputEventLongs(&events[k], values);
            for (jsize v = 0; v < kEventLongs; ++v) {
                longs[static_cast<ptrdiff_t>(k) * kEventLongs + v] = values[v];
            }
        }
        if (n > 0) {
            env->SetLongArrayRegion(buffer, kHeader + total * kEventLongs, n * kEventLongs, longs);
        }
        total += n;
        if (r.pending == 0 || total == capacity || n == 0) break;
    }
    jlong header[kHeader];
    header[BRIX_INPUT_READ_CURSOR] = static_cast<jlong>(cursor);
    header[BRIX_INPUT_READ_DROPPED] = static_cast<jlong>(dropped);
    header[BRIX_INPUT_READ_STATE] = r.state;
    header[BRIX_INPUT_READ_PENDING] = static_cast<jlong>(r.pending);
    env->SetLongArrayRegion(buffer, 0, kHeader, header);
    return total;
}

JNIEXPORT jlong JNICALL Java_com_ostrel_bean_JNICore_getInputEventCursor(JNIEnv*, jclass,
                                                                         jint deviceType) {
    return static_cast<jlong>(brix_GetInputEventCursor(deviceType));
}

}  // extern "C"

#include "platform/log.h"

#include <android/log.h>

extern "C" void brixLogInfo(const char* fixedText) {
    // The texts are fixed strings of the library; "%s" keeps any '%' in them literal.
    __android_log_print(ANDROID_LOG_INFO, "JNIMsg", "%s", fixedText);
}

extern "C" void brixLogWarn(const char* fixedText) {
    __android_log_print(ANDROID_LOG_WARN, "JNIMsg", "%s", fixedText);
}

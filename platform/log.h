/*
 * The library's one log sink: the Android log under the tag "JNIMsg", fixed texts only, at INFO
 * priority (the protocol's lines) or WARN (the intake's decipher-failure warning). On a host this
 * is liblog's own __android_log_print (stderr by default; tests capture lines with
 * __android_log_set_logger). Any thread may log.
 */
#ifndef BRIX_PLATFORM_LOG_H
#define BRIX_PLATFORM_LOG_H

#ifdef __cplusplus
extern "C" {
#endif

void brixLogInfo(const char* fixedText);
void brixLogWarn(const char* fixedText);

#ifdef __cplusplus
}
#endif

#endif

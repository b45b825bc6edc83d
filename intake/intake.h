/*
 * Frame intake: deciphers a report pair, applies the channel, marker and variant tests, picks
 * the frame mode, times derived-mode frames and fans the pair out to the decoders.
 *
 * Owns: the current-report pointers and their zero buffers, the channel key, the frame timer,
 * the intake lock, the deferral queue and the intake counters.
 *
 * Threads:
 *  - SendReportPair: any thread; overlapping calls are serialised by the intake lock. A call
 *    made on the intake thread from inside the fan-out (the home callback calling back into
 *    sendDataToJNI) is queued and decoded right after the frame in progress, so it cannot
 *    deadlock and cannot disturb that frame.
 *  - ggchar1_qv7 / ggchar2_qv7: set and read on the intake thread during the fan-out only.
 *  - setChannelKeyValue / getChannelKeyValue: any thread (one atomic 32-bit value).
 */
#ifndef BRIX_INTAKE_H
#define BRIX_INTAKE_H

#include "brix/BrixCore.h"
#include "decode/report_layout.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Current-report pointers: the A5 and A6 report of the frame being decoded. Before the first
 * frame they point at the library's zero buffers. */
extern const uint8_t* ggchar1_qv7;
extern const uint8_t* ggchar2_qv7;
extern uint8_t bufferStr1_qv7[REPORT_SIZE];
extern uint8_t bufferStr2_qv7[REPORT_SIZE];

void setChannelKeyValue(int32_t channelKey);
int32_t getChannelKeyValue(void);

#ifdef __cplusplus
}
#endif

#endif

/*
 * Frame intake: deciphers a report pair, applies the channel, marker and variant tests, picks
 * the frame mode, times derived-mode frames and fans the pair out to the decoders.
 *
 * Owns: the channel key, the frame timer, the intake lock, the deferral queue and the intake
 * counters. The current-report pointers that the fan-out sets belong to decode
 * (decode/current_reports.h).
 *
 * Threads:
 *  - SendReportPair: any thread; overlapping calls are serialised by the intake lock. A call
 *    made on the intake thread from inside the fan-out (the home callback calling back into
 *    sendDataToJNI) is queued and decoded right after the frame in progress, so it cannot
 *    deadlock and cannot disturb that frame.
 *  - setChannelKeyValue / getChannelKeyValue: any thread (one atomic 32-bit value).
 */
#ifndef BRIX_INTAKE_H
#define BRIX_INTAKE_H

#include "brix/BrixCore.h"
#include "decode/report_layout.h"

#ifdef __cplusplus
extern "C" {
#endif

void setChannelKeyValue(int32_t channelKey);
int32_t getChannelKeyValue(void);

#ifdef __cplusplus
}
#endif

#endif

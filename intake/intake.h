/*
 * Frame intake: deciphers a report pair, applies the channel, marker and variant tests, picks
 * the frame mode, times derived-mode frames and fans the pair out to the decoders.
 *
 * Owns: the two frame buffers, the channel key, the frame timer, the handoff (frame in progress,
 * queue of 8 pairs) and the intake counters. The current-report pointers that the fan-out sets
 * belong to decode (decode/current_reports.h); after a frame they keep referring to its reports
 * in the intake's frame buffers until the next decoded frame.
 *
 * Threads:
 *  - SendReportPair: any thread. One thread at a time decodes; a call that finds a frame in
 *    progress leaves a copy of its pair in the queue and returns at once, and the decoding
 *    thread decodes the queued pairs in order right after that frame. Nobody waits while a frame
 *    is decoded (the home callback may run Java inside it) unless the queue is full: then a
 *    call from another thread waits for room, and a call from inside the frame on the decoding
 *    thread itself, which cannot wait for itself, loses its pair (droppedDeferred).
 *  - setChannelKeyValue / getChannelKeyValue: any thread (one atomic 32-bit value).
 */
#ifndef BRIX_INTAKE_H
#define BRIX_INTAKE_H

#include "brix/BrixCore.h"
#include "decode/report_layout.h"
#include "platform/export_alias.h"

#ifdef __cplusplus
extern "C" {
#endif

/* How many pairs handed in during a frame may wait for it (docs/threads.md). */
enum { INTAKE_QUEUE_CAPACITY = 8 };

void setChannelKeyValue(int32_t channelKey);
int32_t getChannelKeyValue(void);

/* The library's own names of the exported intake functions (platform/export_alias.h). */
BRIX_HIDDEN void brix_SendReportPair(const uint8_t* a5, int32_t a5Length, const uint8_t* a6,
                                     int32_t a6Length);
BRIX_HIDDEN void brix_setQv7FrameData(const uint8_t* a5, const uint8_t* a6, uint8_t frameMode,
                                      int32_t frameIntervalMicros);
BRIX_HIDDEN IntakeDiagnostics brix_GetIntakeDiagnostics(void);

#ifdef __cplusplus
}
#endif

#endif

/*
 * Frame intake: deciphers a report pair, applies the channel, marker and variant tests, picks
 * the frame mode, times derived-mode frames and fans the pair out to the decoders.
 *
 * Owns: the current-report pointers, their zero buffers and the two frame buffers, the channel
 * key, the frame timer, the handoff (frame in progress, queue of 8 pairs) and the intake
 * counters.
 *
 * Threads:
 *  - SendReportPair: any thread. One thread at a time decodes; a call that finds a frame in
 *    progress leaves a copy of its pair in the queue and returns at once, and the decoding
 *    thread decodes the queued pairs in order right after that frame. Nobody waits while a frame
 *    is decoded (the home callback may run Java inside it) unless the queue is full: then a
 *    call from another thread waits for room, and a call from inside the frame on the decoding
 *    thread itself, which cannot wait for itself, loses its pair (droppedDeferred).
 *  - ggchar1_qv7 / ggchar2_qv7: written by the decoding thread; read on the frame thread, during
 *    the fan-out or between frames (they then refer to the last decoded frame's reports).
 *  - setChannelKeyValue / getChannelKeyValue: any thread (one atomic 32-bit value).
 */
#ifndef BRIX_INTAKE_H
#define BRIX_INTAKE_H

#include "brix/BrixCore.h"
#include "decode/report_layout.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Current-report pointers: the deciphered A5 and A6 report of the frame being decoded, and
 * after it of the last decoded frame, in the intake's own frame buffers. Before the first frame
 * they point at the library's zero buffers, which no frame is deciphered into. */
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

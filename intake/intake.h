/*
 * Frame intake: deciphers a report pair, applies the channel, marker and variant tests, picks
 * the frame mode, times derived-mode frames and fans the pair out to the decoders.
 *
 * Owns: the two frame buffers, the channel key, the frame timer, the handoff (frame in progress,
 * queue of 8 pairs), the intake counters, the switch of the per-call log line and the window of
 * the decipher-failure warning. The current-report pointers that the fan-out sets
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
 *  - setChannelKeyValue / getChannelKeyValue, SetFrameLogEnabled / GetFrameLogEnabled: any
 *    thread (one atomic 32-bit value each).
 *  - The decipher-failure window: the decoding thread only, inside decodeFrame.
 *  - SetConnectedStatus (connection.cpp): any thread; it owns nothing, and sets the store's
 *    connected flag and starts or stops the prediction thread.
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

/* The decipher-failure warning: of INTAKE_DECIPHER_WINDOW frames in a row that reach the
 * variant test, at least INTAKE_DECIPHER_WARN_DROPS dropped as variant log one warning; after
 * a warning the next INTAKE_DECIPHER_QUIET_WINDOWS windows stay silent (a minute at 60 frames
 * a second). A frame deciphered with the wrong key passes the variant test now and then by
 * chance, so the test is a share of a window rather than an unbroken run. */
enum {
    INTAKE_DECIPHER_WINDOW = 60,
    INTAKE_DECIPHER_WARN_DROPS = 57,
    INTAKE_DECIPHER_QUIET_WINDOWS = 59
};
/* The warning's fixed text. */
#define INTAKE_DECIPHER_WARNING                                                            \
    "frames keep failing to decipher (dropped as variant): the build's cipher key is not " \
    "the kit's, or another definition of 'key' in the process takes the library's over"

void setChannelKeyValue(int32_t channelKey);
int32_t getChannelKeyValue(void);

/* The library's own names of the exported intake functions (platform/export_alias.h). */
BRIX_HIDDEN void brix_SendReportPair(const uint8_t* a5, int32_t a5Length, const uint8_t* a6,
                                     int32_t a6Length);
BRIX_HIDDEN void brix_setQv7FrameData(const uint8_t* a5, const uint8_t* a6, uint8_t frameMode,
                                      int32_t frameIntervalMicros);
BRIX_HIDDEN IntakeDiagnostics brix_GetIntakeDiagnostics(void);
BRIX_HIDDEN void brix_SetFrameLogEnabled(int32_t enabled);
BRIX_HIDDEN void brix_SetConnectedStatus(int32_t status);

#ifdef __cplusplus
}
#endif

#endif

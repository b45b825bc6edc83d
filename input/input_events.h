/*
 * Button and touch events: every change of a controller's input bits (BRIX_INPUT_BITS) between
 * two decoded frames, with the frame's stamp, in a bounded queue per controller that any number
 * of readers read with cursors of their own.
 *
 * Owns, per controller side: the queue's slots, its head (the number of events written), the
 * revision counter of its stamps, the last trusted frame's bits and input bytes that the next
 * frame is compared with, and the frames of the newest events, whose stamps a burst may still
 * revise; and the count of frames recorded.
 *
 * Threads:
 *  - inputEventsRecordFrame: the decoding thread only (the intake's fan-out, one frame at a time),
 *    after the controller-state decoders. No lock, no allocation; an event's slot is written
 *    whole before the head that makes it visible, and a burst's revised stamps are written under
 *    the revision counter, so that a read sees all of them or none.
 *  - the readers (ReadInputEvents, GetInputEventCursor, SyncInputState): any thread, without
 *    locks and without writing shared memory. A reader never waits: a slot it finds rewritten
 *    holds a newer event (the old one is counted as lost) and the writer has moved on, so every
 *    retry is paid for by the writer's progress.
 */
#ifndef BRIX_INPUT_INPUT_EVENTS_H
#define BRIX_INPUT_INPUT_EVENTS_H

#include "brix/BrixCore.h"
#include "platform/export_alias.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One decoded frame's input of both controllers, after the state decoders: a5 is the frame's A5
 * report (the bytes they read; the touchpad axes come from their working records,
 * LeftControl_mmStates_qv7 and RightControl_mmStates_qv7), stamp the frame's stamp,
 * revised[0 .. revisedCount - 1] the new stamps of the frames just before it (oldest first) when
 * it joined a burst. makesEvents 0 (a frame not to be trusted) makes no event and leaves the
 * bits it is compared with as they were; its stamp still counts for revisions. */
void inputEventsRecordFrame(const uint8_t* a5, int64_t stampNanos, const int64_t* revised,
                            int32_t revisedCount, int32_t makesEvents);

/* The bits a report gives a side (0 left, 1 right): buttons and touches bytes and the touchpad's
 * touched state, a mask of 1 << BRIX_INPUT_BIT_*. */
int32_t inputBitsOfReport(const uint8_t* a5, int32_t sideIndex);

/* An event in the longs of JNICore.readInputEvents (BRIX_INPUT_EVENT_LONGS). */
void inputEventLongs(const BrixInputEvent* event, int64_t out[BRIX_INPUT_EVENT_LONG_COUNT]);

/* The library's own names of the exported readers (platform/export_alias.h). */
BRIX_HIDDEN int32_t brix_ReadInputEvents(DeviceType deviceType, uint64_t* cursor,
                                         BrixInputEvent* events, int32_t capacity,
                                         BrixInputRead* result);
BRIX_HIDDEN uint64_t brix_GetInputEventCursor(DeviceType deviceType);
BRIX_HIDDEN void brix_SyncInputState(DeviceType deviceType, BrixInputSync* sync);

#ifdef __cplusplus
}
#endif

#endif

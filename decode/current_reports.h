/*
 * The current reports: the A5 and A6 report of the frame being decoded, read by every decoder,
 * and the library's zero buffers that they refer to before the first frame.
 *
 * Owns the current-report pointers ggchar1_qv7 / ggchar2_qv7 and the zero buffers
 * bufferStr1_qv7 / bufferStr2_qv7, private to current_reports.cpp. The intake sets the pointers
 * before each fan-out; after it they keep referring to the last decoded frame's reports, which
 * the intake keeps in its own frame buffers until the next decoded frame.
 *
 * Threads: the decoding thread (the intake's) sets them; they are read on the frame thread.
 */
#ifndef BRIX_DECODE_CURRENT_REPORTS_H
#define BRIX_DECODE_CURRENT_REPORTS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Points the current reports at the frame's A5 and A6 report (the intake, before its fan-out). */
void setCurrentReports(const uint8_t* a5, const uint8_t* a6);
const uint8_t* currentReportA5(void);
const uint8_t* currentReportA6(void);

/* The zero A5 buffer: the hold's window keeps its saved buttons byte in it. */
void putZeroReportA5Byte(int32_t offset, uint8_t value);
const uint8_t* zeroReportA5(void);
const uint8_t* zeroReportA6(void);

#ifdef __cplusplus
}
#endif

#endif

/*
 * Hands decoders the current report pair through two stored pointers, so switching frames swaps
 * addresses and copies no report bytes.
 */
#include "decode/current_reports.h"

#include "decode/report_layout.h"

namespace {

struct CurrentReports {
    uint8_t bufferStr1_qv7[REPORT_SIZE];
    uint8_t bufferStr2_qv7[REPORT_SIZE];
    const uint8_t* ggchar1_qv7;
    const uint8_t* ggchar2_qv7;
};

// The pointers take the addresses of this same object's arrays, so a copy of it would still point
// here.
CurrentReports reports = {{}, {}, reports.bufferStr1_qv7, reports.bufferStr2_qv7};

}  // namespace

extern "C" {

void setCurrentReports(const uint8_t* a5, const uint8_t* a6) {
    reports.ggchar1_qv7 = a5;
    reports.ggchar2_qv7 = a6;
}

const uint8_t* currentReportA5(void) {
    return reports.ggchar1_qv7;
}

const uint8_t* currentReportA6(void) {
    return reports.ggchar2_qv7;
}

// The offset is not checked and must lie within 0 to REPORT_SIZE - 1.
void putZeroReportA5Byte(int32_t offset, uint8_t value) {
    reports.bufferStr1_qv7[offset] = value;
}

const uint8_t* zeroReportA5(void) {
    return reports.bufferStr1_qv7;
}

const uint8_t* zeroReportA6(void) {
    return reports.bufferStr2_qv7;
}

}  // extern "C"

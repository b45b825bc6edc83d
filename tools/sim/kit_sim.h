/*
 * Kit simulator: writes the two 64-byte reports of one frame from device states given in the
 * units the library publishes (metres, unit quaternions, metres per second, radians per second)
 * and enciphers them with the build's key, so that a frame can go through the real intake
 * without a kit. Every offset comes from the report layout table.
 *
 * Each conversion is the inverse of the decoders' one; what cannot be represented is rounded
 * (half away from zero) or clamped, and the writers count the clamped fields:
 *  - positions to 0.0001 m units (the controllers' rotation-centre offset and the head tracking
 *    centre are added back with the orientation as the reports carry it, i.e. after rounding);
 *  - orientations to components of a quaternion of norm 16384 (q0 = -w, q1 = x, q2 = z, q3 = y);
 *  - velocities to 0.001 m/s units;
 *  - angular rates to whole degrees per second, written as sixteenths (the decoders drop the
 *    sixteenths, rounding toward minus infinity, so a whole multiple of 16 reads back exactly);
 *  - touchpad axes to the byte 128 - 128 * axis, kept within 1..254 (the two dead values 0 and
 *    255 are never written, an axis of 0 writes the centre 128).
 *
 * Stateless. Any thread may write reports; kitSimEncipherForeign briefly replaces the
 * library's key and must not run while the intake runs on another thread.
 */
#ifndef BRIX_TOOLS_KIT_SIM_H
#define BRIX_TOOLS_KIT_SIM_H

#include <stdint.h>

#include "brix/brix_records.h"
#include "decode/report_layout.h"

enum {
    KIT_SIM_ORIENTATION_SCALE = 16384,
    KIT_SIM_PAIR_MIN = -32896, /* 0x80 0x80 under the byte rule */
    KIT_SIM_PAIR_MAX = 32639   /* 0x7F 0x7F */
};

#ifdef __cplusplus
extern "C" {
#endif

/* Where a derived-mode frame carries its (2, 1, 0) variant triple. AUTO takes the A6 triple
 * when the variant byte is 2 (the only value with which it can read (2, 1, 0)) and the left
 * controller's triple otherwise. */
typedef enum KitSimTriple {
    KIT_SIM_TRIPLE_AUTO = 0,
    KIT_SIM_TRIPLE_A6 = 1,
    KIT_SIM_TRIPLE_LEFT = 2,
    KIT_SIM_TRIPLE_RIGHT = 3
} KitSimTriple;

/* A device pose as the library publishes it. */
typedef struct KitSimPose {
    BrixVector3 pos;             /* metres */
    BrixQuatXYZW rot;            /* any non-zero quaternion (normalised by the writer) */
    BrixVector3 velocity;        /* m/s: the head always, the controllers in measured mode */
    BrixVector3 angularVelocity; /* rad/s: as velocity */
    int32_t status;              /* as published (the writer removes a triple's +2) */
} KitSimPose;

typedef struct KitSimController {
    KitSimPose pose;
    uint8_t buttons; /* the kit's buttons byte: 1 touchpad press, 2 grip, exactly 8 home */
    uint8_t touches;
    BrixVector2 touchpad; /* axes, -0.984375..0.9921875 */
    uint8_t battery;      /* battery byte: 0 none, 1..32, 33..65, 66..253, 254/255 none */
} KitSimController;

typedef struct KitSimFrame {
    KitSimPose hmd;
    /* The head tracking centre the library is configured with, so that the head's published
     * position is hmd.pos. (0, 0, 0) unless the host sets a centre or a headset type. */
    BrixVector3 hmdTrackingCenter;
    KitSimController left;
    KitSimController right;
    float baseStationY; /* metres: the base station's published y, -(height offset) */
    uint8_t baseBattery;
    uint8_t frameMode; /* 0 measured, 1 derived */
    uint8_t variant;   /* A6 byte 21; the intake accepts 2, 3 and 4 */
    KitSimTriple derivedTriple;
    int32_t channelKey; /* written into A6 bytes 52-53 */
} KitSimFrame;

/* A still kit: every device at the origin with the identity orientation, tracked (status 3),
 * batteries at byte 100, variant 3, measured mode, channel 0. */
KitSimFrame kitSimDefaultFrame(void);

/* Writes the plain reports (bytes 1..60 not yet enciphered). Returns the number of fields that
 * did not fit the report and were clamped or replaced (0 when every field is exact within the
 * rounding above). */
int32_t kitSimWritePlain(const KitSimFrame* frame, uint8_t a5[REPORT_SIZE],
                         uint8_t a6[REPORT_SIZE]);

/* kitSimWritePlain, then kitSimEncipher: the pair as the kit sends it. */
int32_t kitSimWriteFrame(const KitSimFrame* frame, uint8_t a5[REPORT_SIZE],
                         uint8_t a6[REPORT_SIZE]);

/* Enciphers bytes 1..60 of both reports with the build's key (bytes 0 and 61..63 stay plain). */
void kitSimEncipher(uint8_t a5[REPORT_SIZE], uint8_t a6[REPORT_SIZE]);

/* Enciphers with a key that differs from the build's in every word, as a kit of another key
 * would: such a pair never deciphers to its markers in this build. */
void kitSimEncipherForeign(uint8_t a5[REPORT_SIZE], uint8_t a6[REPORT_SIZE]);

/* Writes a pair value at the offset so that the byte rule reads it back (high byte first, the
 * low byte signed). Values outside KIT_SIM_PAIR_MIN..MAX are clamped; returns 1 then, else 0. */
int32_t kitSimPutPair(uint8_t* report, int32_t offset, int32_t value);

#ifdef __cplusplus
}
#endif

#endif

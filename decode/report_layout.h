/*
 * Byte offsets of the two 64-byte reports of a frame, one table per report. Every offset that
 * any part of the library (or its tools) reads or writes is named here and nowhere else.
 *
 * Two-byte fields are read as pair values by charToInt(bytes, offset, 2): the byte at the
 * offset is the high byte. Bytes 1..60 of each report are enciphered; 0 and 61..63 are plain.
 */
#ifndef BRIX_DECODE_REPORT_LAYOUT_H
#define BRIX_DECODE_REPORT_LAYOUT_H

#include <stdint.h>

/* The table, as X(NAME, value) lists, so that tools can list it (the JVM suite's offsets are
 * printed from it); the enums below are made from the same lists. */
#define BRIX_REPORT_SIZES(X) X(REPORT_SIZE, 64) X(REPORT_CIPHER_OFFSET, 1)
#define BRIX_LAYOUT_ENUMERATOR(name, value) name = (value),
enum { BRIX_REPORT_SIZES(BRIX_LAYOUT_ENUMERATOR) };

/* A5 report: both controllers. */
#define BRIX_A5_OFFSETS(X)                                                   \
    X(A5_MARKER, 0)            /* 0xA5 */                                    \
    X(A5_LEFT_VARIANT, 1)      /* left variant triple, bytes 1..3 */         \
    X(A5_LEFT_POS_X, 4)        /* pair */                                    \
    X(A5_LEFT_POS_Y, 6)        /* pair; height offset subtracted */          \
    X(A5_LEFT_POS_Z, 8)        /* pair; published inverted */                \
    X(A5_LEFT_Q0, 10)          /* pair */                                    \
    X(A5_LEFT_Q1, 12)          /* pair */                                    \
    X(A5_LEFT_Q2, 14)          /* pair */                                    \
    X(A5_LEFT_Q3, 16)          /* pair */                                    \
    X(A5_LEFT_BUTTONS, 18)     /* signed byte */                             \
    X(A5_LEFT_TOUCHES, 19)     /* signed byte */                             \
    X(A5_LEFT_TOUCHPAD_X, 20)  /* unsigned byte */                           \
    X(A5_LEFT_TOUCHPAD_Y, 21)  /* unsigned byte */                           \
    X(A5_LEFT_BATTERY, 22)     /* unsigned byte */                           \
    X(A5_LEFT_STATUS, 23)      /* signed byte */                             \
    X(A5_LEFT_VEL_X, 24)       /* pair, measured mode */                     \
    X(A5_LEFT_VEL_Y, 26)       /* pair, measured mode */                     \
    X(A5_LEFT_VEL_Z, 28)       /* pair, measured mode */                     \
    X(A5_LEFT_ANG_X, 30)       /* pair, measured mode */                     \
    X(A5_LEFT_ANG_Y, 32)       /* pair, measured mode */                     \
    X(A5_LEFT_ANG_Z, 34)       /* pair, measured mode; published inverted */ \
    X(A5_RIGHT_VARIANT, 42)    /* right variant triple, bytes 42..44 */      \
    X(A5_RIGHT_POS_X, 45)      /* pair */                                    \
    X(A5_RIGHT_POS_Y, 47)      /* pair */                                    \
    X(A5_RIGHT_POS_Z, 49)      /* pair */                                    \
    X(A5_RIGHT_Q0, 51)         /* pair */                                    \
    X(A5_RIGHT_Q1, 53)         /* pair */                                    \
    X(A5_RIGHT_Q2, 55)         /* pair */                                    \
    X(A5_RIGHT_Q3, 57)         /* pair */                                    \
    X(A5_RIGHT_BUTTONS, 59)    /* signed byte */                             \
    X(A5_RIGHT_TOUCHES, 60)    /* signed byte */                             \
    X(A5_RIGHT_TOUCHPAD_X, 61) /* unsigned byte, plain */                    \
    X(A5_RIGHT_TOUCHPAD_Y, 62) /* unsigned byte, plain */                    \
    X(A5_RIGHT_BATTERY, 63)    /* unsigned byte, plain */
enum A5Offset { BRIX_A5_OFFSETS(BRIX_LAYOUT_ENUMERATOR) };

/* A6 report: head, base station, the rest of the right controller, channel key. */
#define BRIX_A6_OFFSETS(X)                                                                      \
    X(A6_MARKER, 0)              /* 0xA6 */                                                     \
    X(A6_RIGHT_STATUS, 1)        /* signed byte */                                              \
    X(A6_RIGHT_VEL_X, 2)         /* pair, measured mode */                                      \
    X(A6_RIGHT_VEL_Y, 4)         /* pair, measured mode */                                      \
    X(A6_RIGHT_VEL_Z, 6)         /* pair, measured mode */                                      \
    X(A6_RIGHT_ANG_X, 8)         /* pair, measured mode */                                      \
    X(A6_RIGHT_ANG_Y, 10)        /* pair, measured mode */                                      \
    X(A6_RIGHT_ANG_Z, 12)        /* pair, measured mode; published inverted */                  \
    X(A6_VARIANT, 21)            /* A6 variant triple, bytes 21..23; byte 21 gates the frame */ \
    X(A6_HMD_POS_X, 24)          /* pair */                                                     \
    X(A6_HMD_POS_Y, 26)          /* pair; height offset subtracted */                           \
    X(A6_HMD_POS_Z, 28)          /* pair; published inverted */                                 \
    X(A6_HEIGHT_OFFSET, 32)      /* pair; base-station height offset */                         \
    X(A6_HMD_Q0, 37)             /* pair */                                                     \
    X(A6_HMD_Q1, 39)             /* pair */                                                     \
    X(A6_HMD_Q2, 41)             /* pair */                                                     \
    X(A6_HMD_Q3, 43)             /* pair */                                                     \
    X(A6_HMD_STATUS, 45)         /* signed byte */                                              \
    X(A6_HMD_VEL_X, 46)          /* pair */                                                     \
    X(A6_HMD_VEL_Y, 48)          /* pair */                                                     \
    X(A6_HMD_VEL_Z, 50)          /* pair; sign unchanged */                                     \
    X(A6_CHANNEL_KEY, 52)        /* pair */                                                     \
    X(A6_BASE_BATTERY_V2, 56)    /* unsigned byte, used when byte 21 is 2 */                    \
    X(A6_BASE_BATTERY_OTHER, 57) /* unsigned byte, used otherwise */                            \
    X(A6_HMD_ANG_X, 58)          /* pair */                                                     \
    X(A6_HMD_ANG_Y, 60)          /* pair; low byte plain */                                     \
    X(A6_HMD_ANG_Z, 62)          /* pair, plain; published inverted */
enum A6Offset { BRIX_A6_OFFSETS(BRIX_LAYOUT_ENUMERATOR) };

/* Marker values and the variant triple that selects derived mode. */
#define BRIX_REPORT_MARKERS(X) \
    X(REPORT_MARKER_A5, 0xA5)  \
    X(REPORT_MARKER_A6, 0xA6)  \
    X(DERIVED_TRIPLE_0, 2)     \
    X(DERIVED_TRIPLE_1, 1)     \
    X(DERIVED_TRIPLE_2, 0)
enum { BRIX_REPORT_MARKERS(BRIX_LAYOUT_ENUMERATOR) };

/* Every name of the table. */
#define BRIX_REPORT_LAYOUT(X) \
    BRIX_REPORT_SIZES(X) BRIX_A5_OFFSETS(X) BRIX_A6_OFFSETS(X) BRIX_REPORT_MARKERS(X)

#endif

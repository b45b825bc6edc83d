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

enum { REPORT_SIZE = 64, REPORT_CIPHER_OFFSET = 1 };

/* A5 report: both controllers. */
enum A5Offset {
    A5_MARKER = 0,            /* 0xA5 */
    A5_LEFT_VARIANT = 1,      /* left variant triple, bytes 1..3 */
    A5_LEFT_POS_X = 4,        /* pair */
    A5_LEFT_POS_Y = 6,        /* pair; height offset subtracted */
    A5_LEFT_POS_Z = 8,        /* pair; published inverted */
    A5_LEFT_Q0 = 10,          /* pair */
    A5_LEFT_Q1 = 12,          /* pair */
    A5_LEFT_Q2 = 14,          /* pair */
    A5_LEFT_Q3 = 16,          /* pair */
    A5_LEFT_BUTTONS = 18,     /* signed byte */
    A5_LEFT_TOUCHES = 19,     /* signed byte */
    A5_LEFT_TOUCHPAD_X = 20,  /* unsigned byte */
    A5_LEFT_TOUCHPAD_Y = 21,  /* unsigned byte */
    A5_LEFT_BATTERY = 22,     /* unsigned byte */
    A5_LEFT_STATUS = 23,      /* signed byte */
    A5_LEFT_VEL_X = 24,       /* pair, measured mode */
    A5_LEFT_VEL_Y = 26,       /* pair, measured mode */
    A5_LEFT_VEL_Z = 28,       /* pair, measured mode */
    A5_LEFT_ANG_X = 30,       /* pair, measured mode */
    A5_LEFT_ANG_Y = 32,       /* pair, measured mode */
    A5_LEFT_ANG_Z = 34,       /* pair, measured mode; published inverted */
    A5_RIGHT_VARIANT = 42,    /* right variant triple, bytes 42..44 */
    A5_RIGHT_POS_X = 45,      /* pair */
    A5_RIGHT_POS_Y = 47,      /* pair */
    A5_RIGHT_POS_Z = 49,      /* pair */
    A5_RIGHT_Q0 = 51,         /* pair */
    A5_RIGHT_Q1 = 53,         /* pair */
    A5_RIGHT_Q2 = 55,         /* pair */
    A5_RIGHT_Q3 = 57,         /* pair */
    A5_RIGHT_BUTTONS = 59,    /* signed byte */
    A5_RIGHT_TOUCHES = 60,    /* signed byte */
    A5_RIGHT_TOUCHPAD_X = 61, /* unsigned byte, plain */
    A5_RIGHT_TOUCHPAD_Y = 62, /* unsigned byte, plain */
    A5_RIGHT_BATTERY = 63     /* unsigned byte, plain */
};

/* A6 report: head, base station, the rest of the right controller, channel key. */
enum A6Offset {
    A6_MARKER = 0,              /* 0xA6 */
    A6_RIGHT_STATUS = 1,        /* signed byte */
    A6_RIGHT_VEL_X = 2,         /* pair, measured mode */
    A6_RIGHT_VEL_Y = 4,         /* pair, measured mode */
    A6_RIGHT_VEL_Z = 6,         /* pair, measured mode */
    A6_RIGHT_ANG_X = 8,         /* pair, measured mode */
    A6_RIGHT_ANG_Y = 10,        /* pair, measured mode */
    A6_RIGHT_ANG_Z = 12,        /* pair, measured mode; published inverted */
    A6_VARIANT = 21,            /* A6 variant triple, bytes 21..23; byte 21 gates the frame */
    A6_HMD_POS_X = 24,          /* pair */
    A6_HMD_POS_Y = 26,          /* pair; height offset subtracted */
    A6_HMD_POS_Z = 28,          /* pair; published inverted */
    A6_HEIGHT_OFFSET = 32,      /* pair; base-station height offset */
    A6_HMD_Q0 = 37,             /* pair */
    A6_HMD_Q1 = 39,             /* pair */
    A6_HMD_Q2 = 41,             /* pair */
    A6_HMD_Q3 = 43,             /* pair */
    A6_HMD_STATUS = 45,         /* signed byte */
    A6_HMD_VEL_X = 46,          /* pair */
    A6_HMD_VEL_Y = 48,          /* pair */
    A6_HMD_VEL_Z = 50,          /* pair; sign unchanged */
    A6_CHANNEL_KEY = 52,        /* pair */
    A6_BASE_BATTERY_V2 = 56,    /* unsigned byte, used when byte 21 is 2 */
    A6_BASE_BATTERY_OTHER = 57, /* unsigned byte, used otherwise */
    A6_HMD_ANG_X = 58,          /* pair */
    A6_HMD_ANG_Y = 60,          /* pair; low byte plain */
    A6_HMD_ANG_Z = 62           /* pair, plain; published inverted */
};

/* Marker values and the variant triple that selects derived mode. */
enum {
    REPORT_MARKER_A5 = 0xA5,
    REPORT_MARKER_A6 = 0xA6,
    DERIVED_TRIPLE_0 = 2,
    DERIVED_TRIPLE_1 = 1,
    DERIVED_TRIPLE_2 = 0
};

#endif

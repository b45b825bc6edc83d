package brixtest;

import static brixtest.ReportLayout.*;

import com.ostrel.bean.JNICore;

/** A report pair built byte by byte, enciphered with the library's own cipher when sent. */
final class Reports {
    final byte[] a5 = new byte[REPORT_SIZE];
    final byte[] a6 = new byte[REPORT_SIZE];

    private Reports() {}

    /** Passes every acceptance test (markers, A6 byte 21 = 3: measured mode); touchpads centred. */
    static Reports accepted() {
        Reports r = new Reports();
        r.a5[A5_MARKER] = (byte) REPORT_MARKER_A5;
        r.a6[A6_MARKER] = (byte) REPORT_MARKER_A6;
        r.a6[A6_VARIANT] = 3;
        r.a5(A5_LEFT_TOUCHPAD_X, 128).a5(A5_LEFT_TOUCHPAD_Y, 128);
        r.a5(A5_RIGHT_TOUCHPAD_X, 128).a5(A5_RIGHT_TOUCHPAD_Y, 128);
        return r;
    }

    /** A tracked head (status 3) with a turned, finite orientation. */
    Reports trackedHead() {
        return a6Pair(A6_HMD_Q0, 9000)
            .a6Pair(A6_HMD_Q1, 1000)
            .a6Pair(A6_HMD_Q2, -2000)
            .a6Pair(A6_HMD_Q3, 3000)
            .a6(A6_HMD_STATUS, 3);
    }

    Reports a5(int offset, int value) {
        a5[offset] = (byte) value;
        return this;
    }

    Reports a6(int offset, int value) {
        a6[offset] = (byte) value;
        return this;
    }

    /** A pair value under the report byte rule (high byte first, low byte signed). */
    Reports a5Pair(int offset, int value) {
        putPair(a5, offset, value);
        return this;
    }

    /** A pair value under the report byte rule (high byte first, low byte signed). */
    Reports a6Pair(int offset, int value) {
        putPair(a6, offset, value);
        return this;
    }

    private static void putPair(byte[] report, int offset, int value) {
        int low = Math.floorMod(value, 256);
        if (low > 127)
            low -= 256;
        report[offset] = (byte) ((value - low) / 256);
        report[offset + 1] = (byte) low;
    }

    Reports buttons(int left, int right) {
        return a5(A5_LEFT_BUTTONS, left).a5(A5_RIGHT_BUTTONS, right);
    }

    /** The enciphered A5 and A6 reports, as the kit sends them. */
    byte[][] wire() {
        byte[] w5 = a5.clone();
        byte[] w6 = a6.clone();
        TestSupport.encipher(w5);
        TestSupport.encipher(w6);
        return new byte[][] {w5, w6};
    }

    void send() {
        byte[][] w = wire();
        JNICore.sendDataToJNI(w[0], w[1]);
    }
}

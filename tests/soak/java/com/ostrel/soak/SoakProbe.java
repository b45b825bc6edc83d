package com.ostrel.soak;

/** The soak's native probe (tests/soak/soak_probe.cpp), loaded as an agent and as a library. */
final class SoakProbe {
    static {
        System.loadLibrary("brix_soak_probe");
    }

    private SoakProbe() {}

    /** {JNI local references, JNI global references} the VM holds now, over all threads. */
    static native long[] jniReferenceCounts();

    /** Fills two 64-byte arrays with frame i of a repeating session, enciphered as the kit sends it. */
    static native void makePair(int i, byte[] a5, byte[] a6);

    /** From now on the library's log lines are counted instead of printed. */
    static native void countLogLines();

    /** {all log lines, frame log lines} since {@link #countLogLines()}. */
    static native long[] logLineCounts();
}

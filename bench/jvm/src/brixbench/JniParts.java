package brixbench;

/** The pieces of the JVM entry points, each alone (native/jni_parts.cpp). */
final class JniParts {
    static {
        System.loadLibrary("BrixJniBench");
    }

    private JniParts() {}

    /** Sends the library's log lines to a logger that drops them. */
    static native void dropLogLines();

    /** One report of the benchmark's frame, enciphered as the kit sends it. */
    static native byte[] report(boolean derived, int phase, boolean a6);

    static native void nothing();

    static native int poseStoreRead(int deviceType);

    static native int stateStoreRead(int deviceType);

    static native void poseLookups();

    static native Object poseLookupsObjects();

    static native void stateLookups();

    static native Object stateLookupsObjects();

    static native void arrays(byte[] a5, byte[] a6);
}

package brixtest;

import java.util.Arrays;
import java.util.List;

/**
 * The test-only JNI library: Android log capture, the library's own cipher for building pairs,
 * and direct calls of the exported home callback entry.
 */
final class TestSupport {
    static {
        System.loadLibrary("BrixTestSupport");
        installLogCapture();
    }

    private TestSupport() {}

    private static native void installLogCapture();

    private static native String[] logLines();

    static native void clearLog();

    /** Enciphers bytes 1..60 of a 64-byte report in place. */
    static native void encipher(byte[] report);

    static native void callVRHome(int value);

    /** Calls the home callback entry from a native thread the VM does not know, and joins it. */
    static native void callVRHomeFromUnattachedThread(int value);

    /**
     * The captured lines as logcat shows them: "I/JNIMsg: text" for priority 4 (INFO) under the
     * library's tag in the main buffer; other priorities show their own letter, other buffers a
     * "[buffer n] " prefix.
     */
    static List<String> log() { return Arrays.asList(logLines()); }

    static String info(String text) { return "I/JNIMsg: " + text; }

    static final String INIT_START = info("Java_com_fendril_JNITest_initSo start");
    static final String INIT_END = info("Java_com_fendril_JNITest_initSo end");
    static final String INTAKE = info("Java_com_ostrel_bean_JNICore_sendDataToJNI");
    static final String BAD_MARKER = info("jByteArrayToByteArrayA5A6");
}

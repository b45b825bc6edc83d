package com.ostrel.capture.check;

import com.ostrel.capture.ReportCapture;
import java.io.File;
import java.io.IOException;
import java.io.OutputStream;

/**
 * Writes the check capture that check_java_capture reads back with the native reader. The
 * contents are fixed here and in check_java_capture.cpp alike:
 *
 * <ul>
 *   <li>records 0 to 3 at 1,000,000 + 16,667 k us: a5[i] = 0xA5 + k + 3i, a6[i] = 0xA6 + 7k + 5i
 *       (low eight bits, 64 bytes each);
 *   <li>record 4 at 2,000,000 us: a null A5 array and 63 bytes of 0x11;
 *   <li>record 5 stamped with the clock: the pair of record 0;
 *   <li>an A5 array of 65,536 bytes, which is skipped, and a pair offered after closing.
 * </ul>
 *
 * <p>It also checks, on a stream that fails, that a write failure stops the recording and that
 * close reports it, and that the recorded count holds only the pairs that reached the stream.
 */
public final class WriteCheckCapture {
    private WriteCheckCapture() {}

    static byte[] a5(int k) {
        byte[] bytes = new byte[64];
        for (int i = 0; i < bytes.length; ++i) bytes[i] = (byte) (0xA5 + k + 3 * i);
        return bytes;
    }

    static byte[] a6(int k) {
        byte[] bytes = new byte[64];
        for (int i = 0; i < bytes.length; ++i) bytes[i] = (byte) (0xA6 + 7 * k + 5 * i);
        return bytes;
    }

    private static void require(boolean condition, String what) {
        if (!condition) {
            System.err.println("WriteCheckCapture: " + what);
            System.exit(1);
        }
    }

    public static void main(String[] args) throws IOException {
        require(args.length == 1, "usage: WriteCheckCapture OUTPUT");
        ReportCapture capture = new ReportCapture(new File(args[0]));
        for (int k = 0; k < 4; ++k) {
            require(capture.record(1_000_000L + 16_667L * k, a5(k), a6(k)), "record " + k);
        }
        byte[] short6 = new byte[63];
        java.util.Arrays.fill(short6, (byte) 0x11);
        require(capture.record(2_000_000L, null, short6), "record with a null array");
        require(capture.record(a5(0), a6(0)), "record stamped with the clock");
        require(!capture.record(3_000_000L, new byte[65536], a6(0)), "an oversized array");
        require(capture.recordedCount() == 6, "recorded count " + capture.recordedCount());
        require(capture.skippedCount() == 1, "skipped count " + capture.skippedCount());
        capture.close();
        require(!capture.record(a5(1), a6(1)), "a record after closing");
        require(capture.failure() == null, "no failure");
        checkWriteFailureStopsTheRecording();
        checkCountHoldsWhatReachedTheStream();
    }

    /** A stream that fails once it holds a number of bytes. */
    private static final class FailingStream extends OutputStream {
        private int room;

        FailingStream(int room) {
            this.room = room;
        }

        @Override
        public void write(int b) throws IOException {
            if (room-- <= 0) throw new IOException("disk full");
        }
    }

    // A failed write stops the recording without throwing on the reader's thread; close then
    // reports it, so a broken capture is never taken for a whole one.
    private static void checkWriteFailureStopsTheRecording() {
        ReportCapture capture;
        try {
            // Room for the header and one record.
            capture = new ReportCapture(new FailingStream(24 + 12 + 128 + 8), 0L);
        } catch (IOException e) {
            throw new AssertionError("the header fits", e);
        }
        boolean wrote = true;
        for (int k = 0; k < 2000 && wrote; ++k) wrote = capture.record(k, a5(k), a6(k));
        require(!wrote, "a record fails once the stream fails");
        require(capture.failure() != null, "the failure is kept");
        require(!capture.record(1L, a5(0), a6(0)), "no record after a failure");
        try {
            capture.close();
            require(false, "close reports the failure");
        } catch (IOException expected) {
            require(expected == capture.failure(), "close throws the kept failure");
        }
    }

    // A pair counts once all of its bytes reached the stream; one cut by the failure does not,
    // nor does any pair offered after it. Records of 64-byte reports take 140 bytes.
    private static void checkCountHoldsWhatReachedTheStream() {
        final int[][] roomAndCount = {
            {24, 0}, {24 + 1, 0}, {24 + 140, 1}, {24 + 2 * 140 - 1, 1}, {24 + 3 * 140, 3}
        };
        for (int[] c : roomAndCount) {
            ReportCapture capture;
            try {
                capture = new ReportCapture(new FailingStream(c[0]), 0L);
            } catch (IOException e) {
                throw new AssertionError("the header fits", e);
            }
            for (int k = 0; k < 10; ++k) capture.record(k, a5(k), a6(k));
            require(capture.failure() != null, "room " + c[0] + ": the stream failed");
            require(capture.recordedCount() == c[1],
                    "room " + c[0] + ": recorded count " + capture.recordedCount()
                            + ", expected " + c[1]);
        }
    }
}

package com.ostrel.capture.check;

import com.ostrel.capture.ReportCapture;
import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.CountDownLatch;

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
 * close reports it, and that the recorded count holds only the pairs that reached the stream; and
 * that a streaming capture writes the same bytes record by record, never waits for a stalled or
 * gone reader (a test that waited would hang until its CTest timeout) and counts what it drops.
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
        checkStreamingWritesRecordByRecord();
        checkStreamingNeverWaitsForAStalledReader();
        checkStreamingReaderThatFails();
        checkStreamingToSockets();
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

    // The pairs of the file check, records 0 to 4, as one list.
    private static List<byte[][]> pairs() {
        List<byte[][]> pairs = new ArrayList<>();
        for (int k = 0; k < 4; ++k) pairs.add(new byte[][] {a5(k), a6(k)});
        byte[] short6 = new byte[63];
        Arrays.fill(short6, (byte) 0x11);
        pairs.add(new byte[][] {null, short6});
        return pairs;
    }

    /** Keeps every write's length and whether a flush followed it. */
    private static final class WriteLog extends OutputStream {
        final ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        final List<String> calls = new ArrayList<>();

        @Override
        public synchronized void write(int b) {
            bytes.write(b);
            calls.add("byte");
        }

        @Override
        public synchronized void write(byte[] b, int off, int len) {
            bytes.write(b, off, len);
            calls.add("write " + len);
        }

        @Override
        public synchronized void flush() {
            calls.add("flush");
        }
    }

    // Streaming writes the bytes a direct capture writes, the header and then each record whole
    // in one write, each followed by a flush, so a reader sees every record as soon as it is out.
    private static void checkStreamingWritesRecordByRecord() {
        ByteArrayOutputStream direct = new ByteArrayOutputStream();
        WriteLog log = new WriteLog();
        ReportCapture file;
        try {
            file = new ReportCapture(direct, 7L);
        } catch (IOException e) {
            throw new AssertionError(e);
        }
        ReportCapture stream = ReportCapture.streaming(log, 7L, 8);
        List<String> expected = new ArrayList<>(Arrays.asList("write 24", "flush"));
        long t = 1_000_000L;
        for (byte[][] pair : pairs()) {
            require(file.record(t, pair[0], pair[1]), "direct record at " + t);
            require(stream.record(t, pair[0], pair[1]), "streamed record at " + t);
            int length = 12 + (pair[0] == null ? 0 : pair[0].length) + pair[1].length;
            expected.add("write " + length);
            expected.add("flush");
            t += 16_667L;
        }
        try {
            file.close();
            stream.close();
        } catch (IOException e) {
            throw new AssertionError(e);
        }
        require(Arrays.equals(direct.toByteArray(), log.bytes.toByteArray()),
                "streaming writes the bytes a direct capture writes");
        require(log.calls.equals(expected), "streamed writes " + log.calls + ", expected " + expected);
        require(stream.recordedCount() == 5 && stream.droppedCount() == 0,
                "streamed 5, dropped none: " + stream.recordedCount() + ", " + stream.droppedCount());
    }

    /** A stream whose every write waits until it is let go. */
    private static final class StalledStream extends OutputStream {
        final CountDownLatch entered = new CountDownLatch(1);
        final CountDownLatch letGo = new CountDownLatch(1);

        @Override
        public void write(int b) throws IOException {
            write(new byte[] {(byte) b}, 0, 1);
        }

        @Override
        public void write(byte[] b, int off, int len) throws IOException {
            entered.countDown();
            try {
                letGo.await();
            } catch (InterruptedException e) {
                throw new IOException(e);
            }
        }
    }

    // While the reader takes nothing, the queue fills and every later pair is dropped and
    // counted; recording returns at once throughout. Once the reader goes on, the queued pairs
    // reach it and the counts add up to the pairs offered.
    private static void checkStreamingNeverWaitsForAStalledReader() {
        StalledStream stalled = new StalledStream();
        ReportCapture capture = ReportCapture.streaming(stalled, 0L, 4);
        try {
            stalled.entered.await(); // the writer is held in the header's write
        } catch (InterruptedException e) {
            throw new AssertionError(e);
        }
        int accepted = 0;
        for (int k = 0; k < 10; ++k) {
            if (capture.record(k, a5(k), a6(k))) ++accepted;
        }
        require(accepted == 4, "a queue of 4 takes 4 pairs, took " + accepted);
        require(capture.droppedCount() == 6, "6 pairs dropped, counted " + capture.droppedCount());
        stalled.letGo.countDown();
        try {
            capture.close();
        } catch (IOException e) {
            throw new AssertionError("the reader went on", e);
        }
        require(capture.recordedCount() == 4, "the 4 queued pairs reached the reader: "
                + capture.recordedCount());
        require(!capture.record(1L, a5(0), a6(0)), "no record after close");
        require(capture.droppedCount() == 6, "a pair after close is not dropped but refused");
    }

    /** Takes the header and one record, then fails. */
    private static final class FailingAfter extends OutputStream {
        private int writes;

        @Override
        public void write(int b) throws IOException {
            write(new byte[] {(byte) b}, 0, 1);
        }

        @Override
        public synchronized void write(byte[] b, int off, int len) throws IOException {
            if (++writes > 2) throw new IOException("connection reset");
        }
    }

    // A reader that fails: the pairs after the one that reached it are dropped, the failure is
    // kept and close reports it; recording never throws.
    private static void checkStreamingReaderThatFails() {
        ReportCapture capture = ReportCapture.streaming(new FailingAfter(), 0L, 8);
        // Whether a pair is queued or refused depends on how far the writer got: the counts do not.
        for (int k = 0; k < 5; ++k) capture.record(k, a5(k), a6(k));
        try {
            capture.close();
            require(false, "close reports the reader's failure");
        } catch (IOException expected) {
            require(expected == capture.failure(), "close throws the kept failure");
        }
        require(capture.recordedCount() == 1 && capture.droppedCount() == 4,
                "1 pair reached the reader, 4 dropped: " + capture.recordedCount() + ", "
                        + capture.droppedCount());
    }

    // The same over loopback sockets: a reader that never reads (its buffers fill: records of
    // 120 kB fill them within a few hundred) and a reader that closes after the header. Each
    // pair is offered and returns; once the stream has failed every later pair is dropped.
    private static void checkStreamingToSockets() {
        final byte[] big5 = new byte[60_000];
        final byte[] big6 = new byte[60_000];
        try (ServerSocket server = new ServerSocket(0, 2, InetAddress.getLoopbackAddress())) {
            // Never read.
            Socket idle = new Socket(InetAddress.getLoopbackAddress(), server.getLocalPort());
            Socket idlePeer = server.accept();
            ReportCapture stalled = ReportCapture.streaming(idle.getOutputStream(), 0L, 4);
            int offered = 400;
            for (int k = 0; k < offered; ++k) stalled.record(k, big5, big6);
            require(stalled.droppedCount() > 0, "a reader that never reads makes pairs drop");
            idlePeer.close();
            try {
                stalled.close();
            } catch (IOException expectedWhenCut) {
                // The reader went away with pairs still queued.
            }
            require(stalled.recordedCount() + stalled.droppedCount() == offered,
                    "recorded " + stalled.recordedCount() + " and dropped "
                            + stalled.droppedCount() + " add up to " + offered);

            // Closes after the header.
            Socket gone = new Socket(InetAddress.getLoopbackAddress(), server.getLocalPort());
            Socket gonePeer = server.accept();
            ReportCapture capture = ReportCapture.streaming(gone.getOutputStream(), 0L, 4);
            InputStream in = gonePeer.getInputStream();
            byte[] header = new byte[24];
            for (int got = 0; got < header.length;) {
                int n = in.read(header, got, header.length - got);
                require(n > 0, "the header arrives");
                got += n;
            }
            gonePeer.close();
            // The failure shows after a write or two into the closed connection.
            long k = 0;
            while (capture.failure() == null) capture.record(k++, big5, big6);
            long droppedBefore = capture.droppedCount();
            require(!capture.record(k, a5(0), a6(0)), "no pair queued after the failure");
            require(capture.droppedCount() == droppedBefore + 1, "a pair after the failure counts");
            try {
                capture.close();
                require(false, "close reports the failure");
            } catch (IOException expected) {
                require(expected == capture.failure(), "close throws the kept failure");
            }
        } catch (IOException e) {
            throw new AssertionError("loopback sockets", e);
        }
    }
}

package brixtest;

import static brixtest.ReportLayout.A5_LEFT_BUTTONS;
import static brixtest.ReportLayout.A6_HMD_POS_X;
import static brixtest.ReportLayout.REPORT_SIZE;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.ostrel.bean.IntakeDiagnostics;
import com.ostrel.bean.JNICore;
import com.ostrel.capture.ReportCapture;
import com.ostrel.reader.ReportReader;
import com.ostrel.reader.ReportSource;
import example.UsbKitAttach;
import example.UsbKitSource;
import android.hardware.usb.UsbConstants;
import android.hardware.usb.UsbDevice;
import android.hardware.usb.UsbDeviceConnection;
import android.hardware.usb.UsbEndpoint;
import android.hardware.usb.UsbInterface;
import android.hardware.usb.UsbManager;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.lang.management.ManagementFactory;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.Random;
import java.util.concurrent.ArrayBlockingQueue;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicReference;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The reader core against the real library: which reports it pairs, what it drops, what reaches
 * sendDataToJNI and the capture, its allocations per frame, and its start and end.
 */
class ReaderTest {
    private static final long MS = 1_000_000L;

    @BeforeAll
    static void start() {
        JNICore.initSo();
        JNICore.setFrameLogEnabled(false); // thousands of frames below; the line has its tests
    }

    // ---- The fixture: frames told apart by their bytes, fed through a scripted source ----

    /** Frame n's enciphered reports: left buttons n in A5, head x n in A6. */
    private static byte[][] frame(int n) {
        return Reports.accepted().buttons(n, 0).a6Pair(A6_HMD_POS_X, 100 * n).wire();
    }

    private static final byte[][][] FRAMES = {null, frame(1), frame(2), frame(3)};

    private static byte[] a5(int n) { return FRAMES[n][0]; }

    private static byte[] a6(int n) { return FRAMES[n][1]; }

    private static byte[] concat(byte[]... parts) {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        for (byte[] p : parts) out.write(p, 0, p.length);
        return out.toByteArray();
    }

    private static byte[] bytes(int length, int fill) {
        byte[] b = new byte[length];
        Arrays.fill(b, (byte) fill);
        return b;
    }

    /** One read of the source: the bytes it returns and the clock's reading at that moment. */
    private static final class Step {
        final byte[] transfer;
        final long atNanos;

        Step(long atMillis, byte[]... parts) {
            transfer = concat(parts);
            atNanos = atMillis * MS;
        }
    }

    /** Returns its steps in order, setting the driven clock to each step's time, then ends. */
    private static final class ScriptedSource implements ReportSource, ReportReader.Clock {
        private final Step[] steps;
        private int next;
        private long now;

        ScriptedSource(Step... steps) { this.steps = steps; }

        @Override
        public int read(byte[] buffer) {
            if (next == steps.length) return -1;
            Step s = steps[next++];
            now = s.atNanos;
            System.arraycopy(s.transfer, 0, buffer, 0, s.transfer.length);
            return s.transfer.length;
        }

        @Override
        public long nanoTime() { return now; }
    }

    /** The pairs of a capture, each as its two reports. */
    private static List<byte[][]> recordedPairs(byte[] capture) {
        ByteBuffer in = ByteBuffer.wrap(capture).order(ByteOrder.LITTLE_ENDIAN);
        in.position(ReportCapture.HEADER_SIZE);
        List<byte[][]> pairs = new ArrayList<>();
        while (in.remaining() > 0) {
            in.getLong(); // the time stamp
            byte[] first = new byte[in.getShort()];
            byte[] second = new byte[in.getShort()];
            in.get(first).get(second);
            pairs.add(new byte[][] {first, second});
        }
        return pairs;
    }

    private static long decoded() {
        IntakeDiagnostics d = IntakeDiagnostics.read();
        return d.decodedMeasured + d.decodedDerived;
    }

    // ---- Pairing ----

    static Stream<Arguments> transfers() {
        return Stream.of(
            // name, steps, the frames handed in (A5 and A6 of each are the same frame), dropped
            // halves, unknown reports
            Arguments.of("one report per transfer, A5 first",
                new Step[] {new Step(0, a5(1)), new Step(1, a6(1))}, new int[] {1}, 0, 0),
            Arguments.of("one report per transfer, A6 first",
                new Step[] {new Step(0, a6(1)), new Step(1, a5(1))}, new int[] {1}, 0, 0),
            Arguments.of("both in one transfer, either order",
                new Step[] {new Step(0, a5(1), a6(1)), new Step(16, a6(2), a5(2))},
                new int[] {1, 2}, 0, 0),
            Arguments.of("two frames in one transfer",
                new Step[] {new Step(0, a5(1), a6(1), a5(2), a6(2))}, new int[] {1, 2}, 0, 0),
            Arguments.of("empty reads while the partner is on its way",
                new Step[] {new Step(0, a5(1)), new Step(3), new Step(7, a6(1))},
                new int[] {1}, 0, 0),
            // Before anything is learned: the lost A6 of frame 1 must not make frame 1's A5 the
            // partner of frame 2's A6, and the period the two A5 reports show parts them.
            Arguments.of("an A6 lost at the start: the next A5 replaces the waiting half",
                new Step[] {new Step(0, a5(1)), new Step(1, a5(2)), new Step(2, a6(2))},
                new int[] {2}, 1, 0),
            // Once the period (16 ms) and the spacing (A6 4 ms after A5) are known, frame 2's
            // lone A6 waits until half a period after its A5 was due (20 - 4 + 8 = 24 ms) and
            // is dropped, not paired with frame 3's A5, which comes 12 ms after it.
            Arguments.of("an A5 lost once the timing is known: its A6 is not the next A5's",
                new Step[] {new Step(0, a5(1)), new Step(4, a6(1)), new Step(20, a6(2)),
                    new Step(32, a5(3)), new Step(36, a6(3))},
                new int[] {1, 3}, 1, 0),
            Arguments.of("a half still waiting when the source ends is dropped",
                new Step[] {new Step(0, a5(1), a6(1)), new Step(16, a5(2))}, new int[] {1}, 1, 0),
            Arguments.of("reports of neither marker, short transfers and short ends",
                new Step[] {new Step(0, bytes(REPORT_SIZE, 0x5A)), new Step(1, bytes(30, 0xA5)),
                    new Step(2, a5(1), a6(1), bytes(10, 0xA6))},
                new int[] {1}, 0, 3),
            Arguments.of("a foreign report between the halves does not part them",
                new Step[] {new Step(0, a5(3)), new Step(1, bytes(REPORT_SIZE, 0)),
                    new Step(2, a6(3))},
                new int[] {3}, 0, 1));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("transfers")
    void pairsByMarkerAndDropsLoneHalves(
        String name, Step[] steps, int[] handedIn, int dropped, int unknown) throws Exception {
        JNICore.setConectedStatus(0);
        ScriptedSource source = new ScriptedSource(steps);
        ByteArrayOutputStream file = new ByteArrayOutputStream();
        ReportCapture capture = new ReportCapture(file, 0);
        ReportReader reader = new ReportReader(source, capture, source);
        long decodedBefore = decoded();
        reader.run();
        capture.close();

        assertEquals(handedIn.length, reader.pairs(), "pairs");
        assertEquals(dropped, reader.droppedHalves(), "dropped halves");
        assertEquals(unknown, reader.unknownReports(), "unknown reports");
        assertNull(reader.failure());
        List<byte[][]> recorded = recordedPairs(file.toByteArray());
        assertEquals(handedIn.length, recorded.size(), "recorded pairs");
        for (int i = 0; i < handedIn.length; ++i) {
            assertArrayEquals(a5(handedIn[i]), recorded.get(i)[0], "A5 of pair " + i);
            assertArrayEquals(a6(handedIn[i]), recorded.get(i)[1], "A6 of pair " + i);
        }
        // What was recorded is what the library got: every pair decoded, the last one last.
        assertEquals(handedIn.length, decoded() - decodedBefore, "frames decoded");
        JNICore.setConectedStatus(2); // the queries open; the reader's own run ended with 0
        assertEquals(handedIn[handedIn.length - 1],
            JNICore.getControllerStatesByDeviceType(1).buttons, "last frame's left buttons");
        JNICore.setConectedStatus(0);
    }

    // ---- Any spacing of a frame's halves, learned from the arrivals ----

    private static final double PERIOD_MS = 1000.0 / 60;
    private static final int SPACED_FRAMES = 300;
    // Bytes no decoder reads (after the left controller's angular rates in A5, after the right
    // controller's in A6): each half carries its frame's number there.
    private static final int A5_NOT_READ = ReportLayout.A5_LEFT_ANG_Z + 2;
    private static final int A6_NOT_READ = ReportLayout.A6_RIGHT_ANG_Z + 2;

    /** One report's arrival: its frame, its marker and its time on the driven clock. */
    private static final class Arrival {
        final int frame;
        final boolean isA5;
        final long atNanos;
        final byte[] report;

        Arrival(int frame, boolean isA5, double atMillis, byte[] report) {
            this(frame, isA5, Math.round((1000 + atMillis) * MS), report); // a clock not near 0
        }

        Arrival(int frame, boolean isA5, long atNanos, byte[] report) {
            this.frame = frame;
            this.isA5 = isA5;
            this.atNanos = atNanos;
            this.report = report;
        }
    }

    /** Hands out one arrival a read, the driven clock at its time; then ends. */
    private static final class ArrivalSource implements ReportSource, ReportReader.Clock {
        private final List<Arrival> arrivals;
        private int next;
        private long now;

        ArrivalSource(List<Arrival> arrivals) { this.arrivals = arrivals; }

        @Override
        public int read(byte[] buffer) {
            if (next == arrivals.size()) return -1;
            Arrival a = arrivals.get(next++);
            now = a.atNanos;
            System.arraycopy(a.report, 0, buffer, 0, REPORT_SIZE);
            return REPORT_SIZE;
        }

        @Override
        public long nanoTime() { return now; }
    }

    static Stream<Arguments> spacings() {
        List<Arguments> cases = new ArrayList<>();
        // 8.33 ms spaces the halves evenly at 60 frames a second; 15 ms lets a frame's second
        // half come after the next frame's first.
        for (double spacing : new double[] {0, 1, 4, 7.5, PERIOD_MS / 2, 12, 15}) {
            for (boolean a5First : new boolean[] {true, false}) {
                for (int variant = 0; variant < 3; ++variant) {
                    boolean losing = variant == 1;
                    boolean stalling = variant == 2;
                    cases.add(Arguments.of(String.format("%.2f ms, %s first%s", spacing,
                        a5First ? "A5" : "A6",
                        losing ? ", halves lost" : stalling ? ", the reader held off" : ""),
                        spacing, a5First, losing, stalling));
                }
            }
        }
        return cases.stream();
    }

    /**
     * Frames at 60 a second, the second half {@code spacing} after the first, each half's arrival
     * moved by up to 2 ms either way (a fixed seed); with losses, some frames lose their first
     * half and others their second; held off, the reader now and then reads nothing for 45 ms
     * (from any moment, between a frame's halves too) and then the reports that came meanwhile
     * one after another. Every whole frame must reach the library once, in order, and no pair
     * may join two frames' halves; every lone half is dropped and counted.
     */
    @ParameterizedTest(name = "{0}")
    @MethodSource("spacings")
    void pairsEveryFrameWhateverTheSpacing(String name, double spacing, boolean a5First,
        boolean losing, boolean stalling) throws Exception {
        Random random = new Random(26);
        List<Arrival> arrivals = new ArrayList<>();
        Map<ByteBuffer, Integer> frameOf = new HashMap<>();
        List<Integer> whole = new ArrayList<>();
        int lone = 0;
        for (int k = 0; k < SPACED_FRAMES; ++k) {
            byte[][] w = Reports.accepted()
                             .a5Pair(A5_NOT_READ, k)
                             .a6Pair(A6_NOT_READ, k)
                             .a6Pair(A6_HMD_POS_X, k)
                             .wire();
            frameOf.put(ByteBuffer.wrap(w[0]), k);
            frameOf.put(ByteBuffer.wrap(w[1]), k);
            double first = k * PERIOD_MS + jitter(random);
            double second = k * PERIOD_MS + spacing + jitter(random);
            boolean loseFirst = losing && k % 23 == 11;
            boolean loseSecond = losing && k % 23 == 17;
            if (!loseFirst) arrivals.add(new Arrival(k, a5First, first, a5First ? w[0] : w[1]));
            if (!loseSecond) arrivals.add(new Arrival(k, !a5First, second, a5First ? w[1] : w[0]));
            if (loseFirst || loseSecond) {
                ++lone;
            } else {
                whole.add(k);
            }
        }
        arrivals.sort((x, y) -> Long.compare(x.atNanos, y.atNanos)); // stable for equal times
        int stalls = 0;
        if (stalling) {
            for (int k = 5; k < SPACED_FRAMES - 5; k += 37) {
                long from = arrivals.get(0).atNanos - arrivals.get(0).atNanos % MS
                    + Math.round((k * PERIOD_MS + PERIOD_MS * random.nextDouble()) * MS);
                long until = from + 45 * MS;
                int caughtUp = 0;
                for (int i = 0; i < arrivals.size(); ++i) {
                    Arrival a = arrivals.get(i);
                    if (a.atNanos < from || a.atNanos >= until) continue;
                    arrivals.set(i, new Arrival(a.frame, a.isA5, until + 20_000L * caughtUp++,
                                        a.report));
                }
                if (caughtUp > 0) ++stalls;
            }
            assertTrue(stalls > 5, "the reader was held off " + stalls + " times");
        }
        int interleaved = 0;
        int reversed = 0;
        int[] lastFirstHalf = {-1};
        for (Arrival a : arrivals) {
            if (a.isA5 == a5First) {
                lastFirstHalf[0] = a.frame;
            } else if (lastFirstHalf[0] > a.frame) {
                ++interleaved;
            }
        }
        for (int i = 1; i < arrivals.size(); ++i) {
            Arrival x = arrivals.get(i - 1);
            Arrival y = arrivals.get(i);
            if (x.frame == y.frame && x.isA5 != a5First) ++reversed;
        }
        if (spacing >= 15) assertTrue(interleaved > 0, "the case interleaves frames");
        if (spacing <= 1) assertTrue(reversed > 0, "the jitter swaps some frames' halves");

        JNICore.setConectedStatus(0);
        ArrivalSource source = new ArrivalSource(arrivals);
        ByteArrayOutputStream file = new ByteArrayOutputStream();
        ReportCapture capture = new ReportCapture(file, 0);
        ReportReader reader = new ReportReader(source, capture, source, nanos -> {});
        long decodedBefore = decoded();
        reader.run();
        capture.close();

        List<String> mixed = new ArrayList<>();
        List<Integer> handedIn = new ArrayList<>();
        for (byte[][] pair : recordedPairs(file.toByteArray())) {
            int f5 = frameOf.get(ByteBuffer.wrap(pair[0]));
            int f6 = frameOf.get(ByteBuffer.wrap(pair[1]));
            if (f5 != f6) mixed.add("A5 of " + f5 + " with A6 of " + f6);
            handedIn.add(f5);
        }
        assertEquals(Arrays.asList(), mixed, "pairs that join two frames");
        assertEquals(whole, handedIn, "the whole frames, each once, in order");
        assertEquals(lone, reader.droppedHalves(), "lone halves dropped");
        assertEquals(0, reader.unknownReports());
        assertEquals(whole.size(), decoded() - decodedBefore, "frames decoded");
        assertEquals(PERIOD_MS * MS, reader.framePeriodNanos(), 2 * MS, "the learned period");
        assertEquals((a5First ? spacing : -spacing) * MS, reader.halfSpacingNanos(), 2 * MS,
            "the learned spacing, A6 minus A5");
    }

    private static double jitter(Random random) { return 4 * random.nextDouble() - 2; }

    // ---- Reads that return nothing at once ----

    /**
     * A source that fails fast (a transfer on a kit that is gone, before the detach broadcast)
     * makes the reader pause, longer each time up to about a frame, and a report starts the
     * pauses over; a read that waited for the kit is not followed by a pause.
     */
    @Test
    void pausesAfterReadsThatReturnNothingAtOnce() {
        JNICore.setConectedStatus(0);
        List<Step> steps = new ArrayList<>();
        for (int i = 0; i < 7; ++i) steps.add(new Step(0));
        steps.add(new Step(0, a5(1), a6(1)));
        for (int i = 0; i < 3; ++i) steps.add(new Step(0));
        steps.add(new Step(20)); // waited 20 ms for the kit: no pause, and the next starts over
        steps.add(new Step(20));
        ScriptedSource source = new ScriptedSource(steps.toArray(new Step[0]));
        List<Long> pauses = new ArrayList<>();
        ReportReader reader = new ReportReader(source, null, source, pauses::add);
        reader.run();
        assertEquals(1, reader.pairs());
        assertEquals(Arrays.asList(1 * MS, 2 * MS, 4 * MS, 8 * MS, 16 * MS, 16 * MS, 16 * MS,
                         1 * MS, 2 * MS, 4 * MS, 1 * MS),
            pauses);
        assertEquals(16 * MS, ReportReader.MAX_PAUSE_NANOS);
    }

    // ---- Allocation ----

    /**
     * Hands out the same two frames over and over, measuring its own thread between two reads.
     * Its clock moves 4 ms a read, a kit sending A6 4 ms before A5 every 16 ms, with two empty
     * reads between frames: a reader thread held off the processor between the two halves of a
     * frame must not part them, as the wall clock would.
     */
    private static final class EndlessSource implements ReportSource, ReportReader.Clock {
        private static final int WARM_UP = 5_000;
        private static final int MEASURED = 20_000;
        private final com.sun.management.ThreadMXBean threads =
            (com.sun.management.ThreadMXBean) ManagementFactory.getThreadMXBean();
        private final byte[] NOTHING = new byte[0];
        private final byte[] a6First = concat(a6(2));
        private final byte[] a5Second = concat(a5(2));
        private final CountDownLatch ended = new CountDownLatch(1);
        private int reads;
        private long start;
        private long measuring;
        private long now;
        volatile long allocated = -1;

        @Override
        public long nanoTime() { return now; }

        @Override
        public int read(byte[] buffer) {
            ++reads;
            now += 4 * MS;
            if (reads == WARM_UP) {
                long empty0 = threads.getCurrentThreadAllocatedBytes();
                long empty1 = threads.getCurrentThreadAllocatedBytes();
                measuring = empty1 - empty0;
                start = threads.getCurrentThreadAllocatedBytes();
            } else if (reads == WARM_UP + MEASURED) {
                allocated = threads.getCurrentThreadAllocatedBytes() - start - measuring;
                ended.countDown();
                return -1;
            }
            // A frame in two transfers, A6 first, then two reads that find nothing.
            byte[] t = reads % 4 == 1 ? a6First : reads % 4 == 2 ? a5Second : NOTHING;
            System.arraycopy(t, 0, buffer, 0, t.length);
            return t.length;
        }
    }

    @Test
    void allocatesNothingPerFrame() throws Exception {
        EndlessSource source = new EndlessSource();
        ReportReader reader = new ReportReader(source, null, source);
        reader.start();
        assertTrue(source.ended.await(60, TimeUnit.SECONDS), "the source was read to its end");
        reader.stop();
        assertTrue(reader.pairs() > EndlessSource.MEASURED / 5, "pairs: " + reader.pairs());
        assertEquals(0, reader.droppedHalves());
        assertEquals(0L, source.allocated, "bytes allocated on the reader thread");
    }

    // ---- Start, stop and detach ----

    /** Transfers the test offers; a read waits a little for one, then reports that none came. */
    private static final class QueueSource implements ReportSource {
        final BlockingQueue<Object> transfers = new ArrayBlockingQueue<>(8);
        final CountDownLatch emptyRead = new CountDownLatch(1);
        final CountDownLatch ended = new CountDownLatch(1);

        @Override
        public int read(byte[] buffer) throws IOException {
            Object next;
            try {
                next = transfers.poll(5, TimeUnit.MILLISECONDS);
            } catch (InterruptedException e) {
                throw new IOException(e);
            }
            if (next == null) {
                emptyRead.countDown();
                return 0;
            }
            if (next instanceof IOException) {
                ended.countDown();
                throw (IOException) next;
            }
            if (next instanceof RuntimeException) {
                ended.countDown();
                throw (RuntimeException) next;
            }
            byte[] t = (byte[]) next;
            if (t.length == 0) { // the kit was detached
                ended.countDown();
                return -1;
            }
            System.arraycopy(t, 0, buffer, 0, t.length);
            return t.length;
        }
    }

    private static boolean headConnected() {
        return JNICore.getPoseByDeviceType(0).bDeviceIsConnected;
    }

    @Test
    void startConnectsAndStopDisconnects() throws Exception {
        JNICore.setConectedStatus(0);
        QueueSource source = new QueueSource();
        ReportReader reader = new ReportReader(source, null);
        source.transfers.put(concat(a5(2), a6(2)));
        reader.start();
        assertTrue(source.emptyRead.await(60, TimeUnit.SECONDS));
        assertTrue(reader.isRunning());
        assertEquals(1, reader.pairs());
        assertTrue(headConnected(), "connected while reading");
        assertEquals(2, JNICore.getControllerStatesByDeviceType(1).buttons);
        assertThrows(IllegalStateException.class, reader::start);

        reader.stop();
        assertFalse(reader.isRunning());
        assertFalse(headConnected(), "the queries answer zeros after stop");
        reader.stop(); // a second stop finds nothing to do
    }

    static Stream<Arguments> endings() {
        return Stream.of(Arguments.of("the kit is detached", new byte[0]),
            Arguments.of("the source fails", new IOException("transfer failed")),
            // As one the app's home callback throws out of sendDataToJNI.
            Arguments.of("an unchecked exception", new IllegalStateException("the app's bug")));
    }

    /**
     * The source's end ends the reading: the half it cut off is counted, the library let go. A
     * source's failure is kept; an unchecked exception goes on to end the thread.
     */
    @ParameterizedTest(name = "{0}")
    @MethodSource("endings")
    void theEndOfTheSourceDisconnects(String name, Object ending) throws Exception {
        QueueSource source = new QueueSource();
        ReportReader reader = new ReportReader(source, null);
        source.transfers.put(concat(a5(1), a6(1)));
        source.transfers.put(a5(3));
        source.transfers.put(ending);
        List<Throwable> uncaught = new java.util.concurrent.CopyOnWriteArrayList<>();
        Thread.UncaughtExceptionHandler before = Thread.getDefaultUncaughtExceptionHandler();
        Thread.setDefaultUncaughtExceptionHandler((t, e) -> uncaught.add(e));
        try {
            reader.start();
            assertTrue(source.ended.await(60, TimeUnit.SECONDS));
            reader.stop(); // here only a join: the thread ends by itself
        } finally {
            Thread.setDefaultUncaughtExceptionHandler(before);
        }
        assertFalse(reader.isRunning());
        assertEquals(1, reader.pairs());
        assertEquals(1, reader.droppedHalves());
        assertFalse(headConnected(), "disconnected by the reader's thread");
        assertSame(ending instanceof IOException ? ending : null, reader.failure());
        assertEquals(ending instanceof RuntimeException ? Arrays.asList(ending) : Arrays.asList(),
            uncaught);
    }

    /** A capture whose stream fails does not stop the frames reaching the library. */
    @Test
    void aFailingCaptureLeavesTheFramesAlone() throws Exception {
        JNICore.setConectedStatus(0);
        OutputStream failing = new OutputStream() {
            private int writes;

            @Override
            public void write(int b) throws IOException { throw new IOException("disk full"); }

            @Override
            public void write(byte[] b, int off, int len) throws IOException {
                if (++writes > 1) throw new IOException("disk full"); // the header goes in
            }
        };
        ReportCapture capture = new ReportCapture(failing, 0);
        ScriptedSource source =
            new ScriptedSource(new Step(0, a5(1), a6(1)), new Step(16, a5(2), a6(2)));
        ReportReader reader = new ReportReader(source, capture, source);
        long before = decoded();
        reader.run();
        assertEquals(2, reader.pairs());
        assertEquals(2, decoded() - before);
        assertTrue(capture.failure() != null);
    }

    // ---- The USB source and attach flow (examples/) on stand-ins of the platform's classes ----

    private static final int KIT_VENDOR = 0x1234;
    private static final int KIT_PRODUCT = 0x0042;
    private static final int KIT_ENDPOINT = 0x81; // IN endpoint 1

    private static UsbEndpoint kitEndpoint() {
        return new UsbEndpoint(KIT_ENDPOINT, UsbConstants.USB_ENDPOINT_XFER_INT, 64);
    }

    private static UsbDevice kit(int vendor, int product) {
        return new UsbDevice(vendor, product, new UsbInterface(kitEndpoint()));
    }

    /**
     * Plays a device: each step a transfer's bytes, a timeout, a transfer failing at once (the
     * kit is gone, its detach broadcast not yet come), or the detach.
     */
    private static final class PlayedConnection extends UsbDeviceConnection {
        static final Object TIMEOUT = new Object();
        static final Object GONE = new Object();
        static final Object DETACH = new Object();
        final Object[] script;
        final AtomicReference<UsbKitSource> source = new AtomicReference<>();
        final CountDownLatch detached = new CountDownLatch(1);
        final CountDownLatch played = new CountDownLatch(1); // every step given out
        final List<Integer> lengths = new java.util.concurrent.CopyOnWriteArrayList<>();
        final boolean claimable;
        int next;
        Boolean claimedWithForce;
        volatile boolean closed;

        PlayedConnection(boolean claimable, Object... script) {
            this.claimable = claimable;
            this.script = script;
        }

        @Override
        public boolean claimInterface(UsbInterface intf, boolean force) {
            claimedWithForce = force;
            return claimable;
        }

        @Override
        public int bulkTransfer(UsbEndpoint endpoint, byte[] buffer, int length, int timeout) {
            lengths.add(length);
            Object step = next < script.length ? script[next++] : DETACH;
            if (next == script.length) played.countDown();
            if (step == DETACH) {
                if (source.get() != null) source.get().onDetached(); // as the app's receiver does
                detached.countDown();
                return -1;
            }
            if (step == TIMEOUT || step == GONE) return -1;
            byte[] t = (byte[]) step;
            System.arraycopy(t, 0, buffer, 0, Math.min(length, t.length));
            return t.length;
        }

        @Override
        public void close() { closed = true; }

        UsbManager manager() {
            return new UsbManager() {
                @Override
                public UsbDeviceConnection openDevice(UsbDevice device) {
                    return PlayedConnection.this;
                }
            };
        }
    }

    /**
     * Until the detach broadcast, a kit that is gone fails every transfer at once: the reader
     * pauses after each such read instead of spinning at its raised priority.
     */
    @Test
    void theUsbSourceFeedsTheReaderUntilTheDetach() throws Exception {
        JNICore.setConectedStatus(0);
        Object[] script = new Object[14];
        script[0] = PlayedConnection.TIMEOUT;
        script[1] = a5(1);
        script[2] = PlayedConnection.TIMEOUT;
        script[3] = a6(1);
        for (int i = 4; i < 13; ++i) script[i] = PlayedConnection.GONE;
        script[13] = PlayedConnection.DETACH;
        PlayedConnection kit = new PlayedConnection(true, script);
        UsbKitSource source = new UsbKitSource(
            kit.manager(), kit(KIT_VENDOR, KIT_PRODUCT), new UsbInterface(), kitEndpoint());
        kit.source.set(source);
        assertEquals(Boolean.TRUE, kit.claimedWithForce, "the interface taken from any driver");
        List<Long> pauses = new java.util.concurrent.CopyOnWriteArrayList<>();
        // The played transfers come back at once, on a clock that stands still: each read that
        // brought nothing is one that did not wait.
        ReportReader reader = new ReportReader(source, null, () -> 0L, pauses::add);
        reader.start();
        assertTrue(kit.detached.await(60, TimeUnit.SECONDS));
        reader.stop();
        source.close();

        assertEquals(1, reader.pairs(), "the timeouts neither ended the reading nor parted a pair");
        assertEquals(0, reader.droppedHalves());
        assertNull(reader.failure());
        assertFalse(headConnected(), "the detach disconnected");
        assertEquals("brix-usb-reader", android.os.Process.lastThread().getName());
        assertEquals(android.os.Process.THREAD_PRIORITY_URGENT_DISPLAY,
            android.os.Process.lastPriority());
        assertTrue(kit.closed);
        // A pause after each of the 2 timeouts and the 9 failed transfers, growing to its cap.
        assertEquals(11, pauses.size(), "pauses " + pauses);
        assertEquals(ReportReader.MAX_PAUSE_NANOS, (long) pauses.get(pauses.size() - 1));
        for (int length : kit.lengths) assertEquals(64, length, "one packet a read");
    }

    static Stream<Arguments> packetSizes() {
        // max packet size, the read length (0: refused)
        return Stream.of(Arguments.of(8, 64), Arguments.of(32, 64), Arguments.of(48, 96),
            Arguments.of(64, 64), Arguments.of(512, 512), Arguments.of(1024, 1024),
            Arguments.of(2048, 0), Arguments.of(0, 0));
    }

    /** A read asks for the fewest whole packets that hold a report, within the reader's buffer. */
    @ParameterizedTest(name = "packets of {0} bytes")
    @MethodSource("packetSizes")
    void readsAreWholePacketsHoldingAReport(int maxPacket, int length) {
        if (length == 0) {
            assertThrows(IllegalArgumentException.class, () -> UsbKitSource.readLength(maxPacket));
        } else {
            assertEquals(length, UsbKitSource.readLength(maxPacket));
        }
    }

    static Stream<Arguments> wrongEndpoints() {
        return Stream.of(
            Arguments.of("an OUT endpoint", new UsbEndpoint(0x01, UsbConstants.USB_ENDPOINT_XFER_INT, 64)),
            Arguments.of("an isochronous endpoint", new UsbEndpoint(0x81, 1, 64)));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("wrongEndpoints")
    void refusesAnEndpointItCannotRead(String name, UsbEndpoint endpoint) {
        PlayedConnection kit = new PlayedConnection(true);
        assertThrows(IllegalArgumentException.class,
            () -> new UsbKitSource(kit.manager(), kit(KIT_VENDOR, KIT_PRODUCT), new UsbInterface(),
                endpoint));
        assertFalse(kit.closed, "nothing was opened");
    }

    @Test
    void anUnclaimableInterfaceClosesTheConnection() {
        PlayedConnection kit = new PlayedConnection(false);
        assertThrows(IllegalStateException.class,
            () -> new UsbKitSource(kit.manager(), kit(KIT_VENDOR, KIT_PRODUCT), new UsbInterface(),
                kitEndpoint()));
        assertTrue(kit.closed);
    }

    /** The app's side of the platform: what it registered, asked and was granted. */
    private static final class AppContext extends android.content.Context {
        android.content.BroadcastReceiver receiver;
        android.content.IntentFilter filter;
        Integer receiverFlags; // null: registered without flags
        boolean unregistered;

        @Override
        public String getPackageName() { return "org.example.app"; }

        @Override
        public android.content.Intent registerReceiver(
            android.content.BroadcastReceiver r, android.content.IntentFilter f) {
            receiver = r;
            filter = f;
            return null;
        }

        @Override
        public android.content.Intent registerReceiver(
            android.content.BroadcastReceiver r, android.content.IntentFilter f, int flags) {
            receiverFlags = flags;
            return registerReceiver(r, f);
        }

        @Override
        public void unregisterReceiver(android.content.BroadcastReceiver r) {
            unregistered = r == receiver;
        }

        void deliver(String action, UsbDevice device, Boolean granted) {
            android.content.Intent i = new android.content.Intent(action);
            i.putExtra(UsbManager.EXTRA_DEVICE, device);
            if (granted != null) i.putExtra(UsbManager.EXTRA_PERMISSION_GRANTED, granted);
            receiver.onReceive(this, i);
        }
    }

    /** A USB service with the kit (and another device) attached, granting on request. */
    private static final class AppUsb extends UsbManager {
        final UsbDevice kit = kit(KIT_VENDOR, KIT_PRODUCT);
        final UsbDevice other = kit(KIT_VENDOR, KIT_PRODUCT + 1);
        final PlayedConnection connection;
        boolean permitted;
        android.app.PendingIntent asked;
        int opened;

        AppUsb(PlayedConnection connection) { this.connection = connection; }

        @Override
        public java.util.HashMap<String, UsbDevice> getDeviceList() {
            java.util.HashMap<String, UsbDevice> devices = new java.util.HashMap<>();
            devices.put("/dev/bus/usb/001/002", other);
            devices.put("/dev/bus/usb/001/003", kit);
            return devices;
        }

        @Override
        public boolean hasPermission(UsbDevice device) { return permitted; }

        @Override
        public void requestPermission(UsbDevice device, android.app.PendingIntent pi) {
            assertSame(kit, device);
            asked = pi;
        }

        @Override
        public UsbDeviceConnection openDevice(UsbDevice device) {
            ++opened;
            return connection;
        }
    }

    static Stream<Arguments> apiLevels() {
        // API level, the permission intent's flags, the receiver's flags (null: none)
        return Stream.of(Arguments.of(21, 0, null), Arguments.of(30, 0, null),
            Arguments.of(31, android.app.PendingIntent.FLAG_MUTABLE, null),
            Arguments.of(33, android.app.PendingIntent.FLAG_MUTABLE,
                android.content.Context.RECEIVER_NOT_EXPORTED),
            Arguments.of(34, android.app.PendingIntent.FLAG_MUTABLE,
                android.content.Context.RECEIVER_NOT_EXPORTED));
    }

    /**
     * The permission flow at each API level: the receivers registered as that level wants, the
     * permission asked with an explicit intent of that level's flags, the reading started by the
     * grant (not by a denial or another device), and ended by the detach.
     */
    @ParameterizedTest(name = "API {0}")
    @MethodSource("apiLevels")
    void askPermissionThenReadUntilTheDetach(int api, int intentFlags, Integer receiverFlags)
        throws Exception {
        int before = android.os.Build.VERSION.SDK_INT;
        android.os.Build.VERSION.SDK_INT = api;
        try {
            JNICore.setConectedStatus(0);
            PlayedConnection connection = new PlayedConnection(true, a5(1), a6(1),
                PlayedConnection.TIMEOUT, PlayedConnection.TIMEOUT);
            AppUsb usb = new AppUsb(connection);
            AppContext app = new AppContext();
            UsbKitAttach attach =
                new UsbKitAttach(app, usb, KIT_VENDOR, KIT_PRODUCT, 0, KIT_ENDPOINT, null);
            attach.resume();

            assertEquals(receiverFlags, app.receiverFlags, "the receiver's flags");
            List<String> actions = new ArrayList<>();
            for (int i = 0; i < app.filter.countActions(); ++i) actions.add(app.filter.getAction(i));
            assertEquals(Arrays.asList(UsbKitAttach.ACTION_USB_PERMISSION,
                             UsbManager.ACTION_USB_DEVICE_ATTACHED,
                             UsbManager.ACTION_USB_DEVICE_DETACHED),
                actions);
            assertTrue(usb.asked != null, "permission asked");
            assertEquals(intentFlags, usb.asked.flags(), "the permission intent's flags");
            assertEquals("org.example.app", usb.asked.intent().getPackage(), "an explicit intent");
            assertEquals(0, usb.opened, "nothing opened before the answer");

            app.deliver(UsbKitAttach.ACTION_USB_PERMISSION, usb.other, true);
            app.deliver(UsbKitAttach.ACTION_USB_PERMISSION, usb.kit, false);
            assertEquals(0, usb.opened, "another device's grant, and a denial, open nothing");
            app.deliver(UsbKitAttach.ACTION_USB_PERMISSION, usb.kit, true);
            assertEquals(1, usb.opened);
            assertTrue(attach.isReading());
            ReportReader reader = attach.reader();
            app.deliver(UsbManager.ACTION_USB_DEVICE_ATTACHED, usb.kit, null);
            assertEquals(1, usb.opened, "one reader per kit");

            assertTrue(connection.played.await(60, TimeUnit.SECONDS), "the kit's frame read");
            connection.source.set(null); // the receiver below flags the detach itself
            app.deliver(UsbManager.ACTION_USB_DEVICE_DETACHED, usb.kit, null);
            assertFalse(attach.isReading());
            assertFalse(reader.isRunning());
            assertEquals(1, reader.pairs());
            assertTrue(connection.closed);
            assertFalse(headConnected(), "the detach disconnected");
            attach.pause();
            assertTrue(app.unregistered);
        } finally {
            android.os.Build.VERSION.SDK_INT = before;
        }
    }
}

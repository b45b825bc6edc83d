package com.ostrel.reader;

import com.ostrel.bean.JNICore;
import com.ostrel.capture.ReportCapture;
import java.io.IOException;

/**
 * The USB reader of an app: reads transfers from a {@link ReportSource} on a thread of its own,
 * pairs the A5 and the A6 report of each frame by their marker bytes and hands each whole pair to
 * {@link JNICore#sendDataToJNI(byte[], byte[])}, in the kit's order, after recording it when a
 * {@link ReportCapture} is given.
 *
 * <p>A transfer carries one report, both, or several frames; the two reports of a frame may come
 * in either order, at any spacing up to about a frame period, and the halves of one frame may
 * interleave with the next frame's. Nothing in a report tells its frame, so the reader learns the
 * kit's timing from the arrivals: the frame period (the median spacing of reports of one marker)
 * and the signed spacing of a frame's halves (the median A6-minus-A5 time of the pairs it made).
 * A held half then takes as its partner the first report of the other marker that comes no later
 * than half a frame period after the moment the partner is expected; a half whose partner would
 * have had to come before it, or that waited past that moment, is dropped and counted ({@link
 * #droppedHalves()}), never paired with another frame's report. Until the period is known (the
 * first frame or two), the first report is taken as a frame's first half and waits at most
 * {@link #FIRST_FRAME_WINDOW_NANOS}. A report with neither marker, or a transfer shorter than a
 * report, is counted as unknown.
 *
 * <p>Times lie when the reader's thread is held off the processor: the reports that came
 * meanwhile are read one after another. Reports that stop for more than a period and a half with
 * no read coming back empty meanwhile mark such a stall: the halves held from before wait on as
 * if no time had passed, and until the reports come at the kit's pace again they pair by their
 * order alone and teach nothing. The same holds for a report that comes less than half a period
 * after the last of its marker.
 *
 * <p>A read that returns nothing at once (a source failing fast, such as a USB transfer on a
 * device that is gone but whose detach broadcast has not come yet) makes the reader pause before
 * the next read, 1 ms at first and doubling to {@link #MAX_PAUSE_NANOS}, so that it never spins.
 *
 * <p>Nothing is allocated per frame: the transfer buffer, the held reports and the learning rings
 * are made once, and the library copies what it keeps of the arrays it is handed. {@link
 * #start()} calls {@code setConectedStatus(1)} and starts the thread; when the reading ends (the
 * source ended or failed, or {@link #stop()}) the thread calls {@code setConectedStatus(0)}. Start
 * and stop from one thread of the app; the counters may be read from any thread.
 *
 * <p>An exception out of {@code sendDataToJNI} (one the app's {@code vrHomeCallBack} threw) is not
 * caught: it ends the reading, disconnected as above, and then the thread, as an app's own bug
 * should (Android ends the app for an uncaught exception on any thread).
 */
public final class ReportReader implements Runnable {
    /** The size of one report. */
    public static final int REPORT_SIZE = 64;
    /** The reader's transfer buffer: the largest packet an interrupt endpoint may carry. */
    public static final int TRANSFER_SIZE = 1024;
    /**
     * How long the first half waits for its partner before the frame period is known: a frame at
     * 10 frames a second, slower than any tracking kit sends.
     */
    public static final long FIRST_FRAME_WINDOW_NANOS = 100_000_000L;
    /** The longest pause after reads that return nothing at once: about a frame. */
    public static final long MAX_PAUSE_NANOS = 16_000_000L;

    private static final long FIRST_PAUSE_NANOS = 1_000_000L;
    // A read that returns nothing sooner than this did not wait for the kit.
    private static final long FAST_READ_NANOS = 1_000_000L;
    private static final byte MARKER_A5 = (byte) 0xA5;
    private static final byte MARKER_A6 = (byte) 0xA6;
    private static final int A5 = 0;
    private static final int A6 = 1;
    // Two held halves of one marker cover a frame whose halves interleave with the next frame's.
    private static final int HOLD = 2;
    private static final int LEARNED = 8;

    /** The monotonic clock the pairing is measured on; tests drive their own. */
    public interface Clock {
        long nanoTime();
    }

    /** How the reader pauses after fast empty reads; tests record instead of sleeping. */
    public interface Pause {
        void pause(long nanos) throws InterruptedException;
    }

    private static final Clock SYSTEM_CLOCK =
            new Clock() {
                @Override
                public long nanoTime() {
                    return System.nanoTime();
                }
            };

    private static final Pause SLEEP =
            new Pause() {
                @Override
                public void pause(long nanos) throws InterruptedException {
                    Thread.sleep(nanos / 1_000_000L, (int) (nanos % 1_000_000L));
                }
            };

    private final ReportSource source;
    private final ReportCapture capture;
    private final Clock clock;
    private final Pause pause;
    private final byte[] transfer = new byte[TRANSFER_SIZE];

    // Held halves, oldest first, per marker (A5, A6).
    private final byte[][][] held = new byte[2][HOLD][REPORT_SIZE];
    private final long[][] heldAt = new long[2][HOLD];
    private final boolean[][] heldInBurst = new boolean[2][HOLD];
    private final int[] heldCount = new int[2];
    // The pair as handed in: the same two arrays for every frame.
    private final byte[] a5 = new byte[REPORT_SIZE];
    private final byte[] a6 = new byte[REPORT_SIZE];

    // What the arrivals taught: spacings of reports of one marker, and A6-minus-A5 of pairs.
    private final long[] lastArrival = new long[2];
    private final boolean[] arrived = new boolean[2];
    private final long[] intervals = new long[LEARNED];
    private int intervalCount;
    private final long[] gaps = new long[LEARNED];
    private int gapCount;
    private final long[] scratch = new long[LEARNED];
    private long lastReport;
    private boolean reported;
    private boolean emptyReadSinceReport;
    // After a stall, until the reports come at the kit's pace again (a quarter of a period or
    // more apart): the reports read meanwhile had waited, and their times are bunched.
    private boolean catchingUp;
    private long period; // 0 until learned
    private long gap;
    private long pauseNanos;

    // Written by the reader thread only, read by any.
    private volatile long pairs;
    private volatile long droppedHalves;
    private volatile long unknownReports;
    private volatile long learnedPeriod;
    private volatile long learnedGap;
    private volatile IOException failure;

    private volatile boolean stopRequested;
    private Thread thread;

    /** A reader of the source, recording into {@code capture} when it is not null. */
    public ReportReader(ReportSource source, ReportCapture capture) {
        this(source, capture, SYSTEM_CLOCK, SLEEP);
    }

    /** The same, with the pairing measured on {@code clock}. */
    public ReportReader(ReportSource source, ReportCapture capture, Clock clock) {
        this(source, capture, clock, SLEEP);
    }

    /** The same, pausing through {@code pause} after reads that return nothing at once. */
    public ReportReader(ReportSource source, ReportCapture capture, Clock clock, Pause pause) {
        if (source == null || clock == null || pause == null) throw new NullPointerException();
        this.source = source;
        this.capture = capture;
        this.clock = clock;
        this.pause = pause;
    }

    /**
     * Connects the library ({@code setConectedStatus(1)}) and starts the reader's thread at the
     * highest Java priority (an Android app raises it further from the source, see
     * docs/android.md). Once only.
     *
     * @throws IllegalStateException when it was started before
     */
    public synchronized void start() {
        if (thread != null) throw new IllegalStateException("the reader was started before");
        JNICore.setConectedStatus(1);
        thread = new Thread(this, "brix-usb-reader");
        thread.setPriority(Thread.MAX_PRIORITY);
        thread.start();
    }

    /**
     * Asks the thread to stop and waits for it: it ends after the read in progress, which the
     * source keeps shorter than about a frame, and then disconnects the library.
     */
    public void stop() throws InterruptedException {
        stopRequested = true;
        Thread running;
        synchronized (this) {
            running = thread;
        }
        if (running != null && running != Thread.currentThread()) running.join();
    }

    /** Whether the thread was started and has not ended yet. */
    public synchronized boolean isRunning() {
        return thread != null && thread.isAlive();
    }

    /** The reading loop, on the reader's thread. Use {@link #start()} rather than calling it. */
    @Override
    public void run() {
        try {
            while (!stopRequested) {
                final long before = clock.nanoTime();
                int length = source.read(transfer);
                if (length < 0) break;
                if (length > transfer.length) length = transfer.length;
                final long now = clock.nanoTime();
                if (length == 0 && now - before < FAST_READ_NANOS) {
                    emptyReadSinceReport = true;
                    expire(now);
                    backOff();
                    continue;
                }
                pauseNanos = 0; // the source waited for the kit, or something came
                if (length == 0) {
                    emptyReadSinceReport = true;
                    expire(now);
                    continue;
                }
                takeTransfer(length, now);
            }
        } catch (IOException e) {
            failure = e;
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        } finally {
            dropHeld(A5);
            dropHeld(A6);
            JNICore.setConectedStatus(0);
        }
    }

    private void backOff() throws InterruptedException {
        pauseNanos = pauseNanos == 0 ? FIRST_PAUSE_NANOS : Math.min(2 * pauseNanos, MAX_PAUSE_NANOS);
        pause.pause(pauseNanos);
    }

    private void takeTransfer(int length, long now) {
        if (length < REPORT_SIZE) {
            ++unknownReports;
            return;
        }
        // Reports that stopped for longer than a frame and a half with no read coming back empty
        // meanwhile: the reader was held off the processor, not the kit silent, and what comes
        // now was waiting. The halves held from before wait on as if no time had passed, so that
        // a stall between a frame's halves does not part them.
        final boolean stalled = reported && !emptyReadSinceReport && period > 0
                && now - lastReport > period + period / 2;
        if (!stalled && (emptyReadSinceReport || now - lastReport >= period / 4)) {
            catchingUp = false;
        }
        if (stalled) {
            catchingUp = true;
            final long stall = now - lastReport;
            for (int marker = A5; marker <= A6; ++marker) {
                for (int i = 0; i < heldCount[marker]; ++i) heldAt[marker][i] += stall;
            }
        }
        reported = true;
        lastReport = now;
        emptyReadSinceReport = false;
        for (int offset = 0; offset + REPORT_SIZE <= length; offset += REPORT_SIZE) {
            takeReport(offset, now);
        }
        if (length % REPORT_SIZE != 0) ++unknownReports;
    }

    private void takeReport(int offset, long now) {
        final byte marker = transfer[offset];
        if (marker != MARKER_A5 && marker != MARKER_A6) {
            ++unknownReports;
            return;
        }
        final int mine = marker == MARKER_A5 ? A5 : A6;
        final int other = 1 - mine;
        // A report that comes less than half a period after the last of its marker was read in
        // a burst (or in one transfer with it), as was one that waited out a stall: its time
        // says little about the kit's timing, and it pairs by the order of the reports alone.
        final boolean inBurst = learnInterval(mine, now, catchingUp);
        expire(now);
        if (heldCount[other] > 0 && (inBurst || !tooSoonFor(other, heldAt[other][0], now))) {
            // The oldest held partner is this frame's: any older one has expired above.
            final boolean learn = !inBurst && !heldInBurst[other][0];
            if (mine == A5) {
                handIn(transfer, offset, held[A6][0], 0, now, heldAt[A6][0], learn);
            } else {
                handIn(held[A5][0], 0, transfer, offset, heldAt[A5][0], now, learn);
            }
            removeOldest(other);
            return;
        }
        // A half whose partner should have come before it has lost that partner.
        if (deadline(mine, now) < now) {
            ++droppedHalves;
            return;
        }
        // Before the period is known, a second half of one marker cannot be told from a
        // frame whose halves interleave with the next's: the older one is dropped.
        final int capacity = period == 0 ? 1 : HOLD;
        if (heldCount[mine] == capacity) {
            removeOldest(mine);
            ++droppedHalves;
        }
        final int slot = heldCount[mine]++;
        System.arraycopy(transfer, offset, held[mine][slot], 0, REPORT_SIZE);
        heldAt[mine][slot] = now;
        heldInBurst[mine][slot] = inBurst;
    }

    /** The last moment the partner of a half of {@code marker} that came {@code at} may come. */
    private long deadline(int marker, long at) {
        if (period == 0) return at + FIRST_FRAME_WINDOW_NANOS;
        // The period is known before the first pair once a report of one marker came twice: a
        // partner then comes within the period, give or take half a period of jitter.
        if (gapCount == 0) return at + period + period / 2;
        final long expected = marker == A5 ? at + gap : at - gap;
        return expected + period / 2;
    }

    /**
     * Whether a report coming {@code now} is too soon to be the partner of a half of {@code
     * marker} that came {@code at}: only for a kit whose halves lie more than half a period
     * apart, where the report is the previous frame's, late behind the next frame's first half.
     * Below that no lower bound applies, so that halves read in a burst still pair.
     */
    private boolean tooSoonFor(int marker, long at, long now) {
        if (period == 0 || gapCount == 0) return false;
        final long offset = marker == A5 ? gap : -gap;
        return offset > period / 2 && now < at + offset - period / 2;
    }

    private void expire(long now) {
        for (int marker = A5; marker <= A6; ++marker) {
            while (heldCount[marker] > 0 && deadline(marker, heldAt[marker][0]) < now) {
                removeOldest(marker);
                ++droppedHalves;
            }
        }
    }

    private void removeOldest(int marker) {
        // Swapping the arrays keeps every held report in an array made once.
        final byte[] first = held[marker][0];
        for (int i = 1; i < heldCount[marker]; ++i) {
            held[marker][i - 1] = held[marker][i];
            heldAt[marker][i - 1] = heldAt[marker][i];
            heldInBurst[marker][i - 1] = heldInBurst[marker][i];
        }
        held[marker][heldCount[marker] - 1] = first;
        --heldCount[marker];
    }

    private void dropHeld(int marker) {
        droppedHalves += heldCount[marker];
        heldCount[marker] = 0;
    }

    private void handIn(
            byte[] from5, int at5, byte[] from6, int at6, long t5, long t6, boolean learn) {
        System.arraycopy(from5, at5, a5, 0, REPORT_SIZE);
        System.arraycopy(from6, at6, a6, 0, REPORT_SIZE);
        if (learn) learnGap(t6 - t5);
        if (capture != null) capture.record(a5, a6);
        JNICore.sendDataToJNI(a5, a6);
        ++pairs;
    }

    /**
     * Learns the period from a report of {@code marker}, unless it waited out a stall; true when
     * it came in a burst or after a stall.
     */
    private boolean learnInterval(int marker, long now, boolean stalled) {
        boolean inBurst = stalled;
        if (arrived[marker]) {
            final long interval = now - lastArrival[marker];
            // Reports of one marker in one transfer, or read in a burst, say nothing of the period.
            inBurst |= interval <= 0 || (period > 0 && interval < period / 2);
            if (!inBurst) {
                intervals[intervalCount % LEARNED] = interval;
                ++intervalCount;
                period = median(intervals, intervalCount);
                learnedPeriod = period;
            }
        }
        arrived[marker] = true;
        lastArrival[marker] = now;
        return inBurst;
    }

    private void learnGap(long a6MinusA5) {
        gaps[gapCount % LEARNED] = a6MinusA5;
        ++gapCount;
        gap = median(gaps, gapCount);
        learnedGap = gap;
    }

    private long median(long[] ring, int count) {
        final int n = Math.min(count, LEARNED);
        System.arraycopy(ring, 0, scratch, 0, n);
        for (int i = 1; i < n; ++i) {
            final long v = scratch[i];
            int j = i - 1;
            while (j >= 0 && scratch[j] > v) {
                scratch[j + 1] = scratch[j];
                --j;
            }
            scratch[j + 1] = v;
        }
        // The lower median: a lost report doubles an interval, and with few samples the upper
        // one would take the doubled interval for the period.
        return scratch[(n - 1) / 2];
    }

    /** Pairs handed to the library. */
    public long pairs() {
        return pairs;
    }

    /** Halves dropped because their partner did not come, or came too late to be theirs. */
    public long droppedHalves() {
        return droppedHalves;
    }

    /** Reports with neither marker, and transfers or their ends shorter than a report. */
    public long unknownReports() {
        return unknownReports;
    }

    /** The frame period learned from the arrivals, in nanoseconds; 0 until learned. */
    public long framePeriodNanos() {
        return learnedPeriod;
    }

    /**
     * The learned spacing of a frame's halves: the A6 report's arrival minus the A5 report's, in
     * nanoseconds (negative when the kit sends A6 first); 0 until the first pair.
     */
    public long halfSpacingNanos() {
        return learnedGap;
    }

    /** The failure of the source that ended the reading, or null. */
    public IOException failure() {
        return failure;
    }
}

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
 * <p>A transfer carries one report or both; the two reports of a frame may come in either order,
 * in one transfer or in two that follow each other within {@link #PARTNER_WINDOW_NANOS}. A half
 * whose partner does not come in time, or that is followed by another half with its own marker,
 * is dropped and counted ({@link #droppedHalves()}), never paired with a later frame's report. A
 * report with neither marker, or a transfer shorter than a report, is counted as unknown.
 *
 * <p>Nothing is allocated per frame: the transfer buffer and the two report arrays are made once,
 * and the same two arrays go to the library for every frame (it copies what it keeps). {@link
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
    /** How long the reader waits for a half's partner: half a frame at 60 frames a second. */
    public static final long PARTNER_WINDOW_NANOS = 8_000_000L;

    private static final byte MARKER_A5 = (byte) 0xA5;
    private static final byte MARKER_A6 = (byte) 0xA6;

    /** The monotonic clock the pairing window is measured on; tests drive their own. */
    public interface Clock {
        long nanoTime();
    }

    private static final Clock SYSTEM_CLOCK =
            new Clock() {
                @Override
                public long nanoTime() {
                    return System.nanoTime();
                }
            };

    private final ReportSource source;
    private final ReportCapture capture;
    private final Clock clock;
    // Room for two whole frames: a source may hand over more than one frame's reports at once.
    private final byte[] transfer = new byte[4 * REPORT_SIZE];
    private final byte[] a5 = new byte[REPORT_SIZE];
    private final byte[] a6 = new byte[REPORT_SIZE];
    private boolean holdingA5;
    private boolean holdingA6;
    private long heldSinceNanos;

    // Written by the reader thread only, read by any.
    private volatile long pairs;
    private volatile long droppedHalves;
    private volatile long unknownReports;
    private volatile IOException failure;

    private volatile boolean stopRequested;
    private Thread thread;

    /** A reader of the source, recording into {@code capture} when it is not null. */
    public ReportReader(ReportSource source, ReportCapture capture) {
        this(source, capture, SYSTEM_CLOCK);
    }

    /** The same, with the pairing window measured on {@code clock}. */
    public ReportReader(ReportSource source, ReportCapture capture, Clock clock) {
        if (source == null || clock == null) throw new NullPointerException();
        this.source = source;
        this.capture = capture;
        this.clock = clock;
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
                int length = source.read(transfer);
                if (length < 0) break;
                if (length > transfer.length) length = transfer.length;
                takeTransfer(length);
            }
        } catch (IOException e) {
            failure = e;
        } finally {
            if (holdingA5 || holdingA6) dropHeld();
            JNICore.setConectedStatus(0);
        }
    }

    private void takeTransfer(int length) {
        if (length == 0) return;
        if (length < REPORT_SIZE) {
            ++unknownReports;
            return;
        }
        final long now = clock.nanoTime();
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
        final boolean isA5 = marker == MARKER_A5;
        // A half that waited too long, or one of the same marker still waiting, belongs to
        // another frame than this report.
        if ((holdingA5 || holdingA6) && now - heldSinceNanos > PARTNER_WINDOW_NANOS) dropHeld();
        if (isA5 ? holdingA5 : holdingA6) dropHeld();
        if (!holdingA5 && !holdingA6) heldSinceNanos = now;
        System.arraycopy(transfer, offset, isA5 ? a5 : a6, 0, REPORT_SIZE);
        if (isA5) {
            holdingA5 = true;
        } else {
            holdingA6 = true;
        }
        if (holdingA5 && holdingA6) handIn();
    }

    private void dropHeld() {
        if (holdingA5) ++droppedHalves;
        if (holdingA6) ++droppedHalves;
        holdingA5 = false;
        holdingA6 = false;
    }

    private void handIn() {
        holdingA5 = false;
        holdingA6 = false;
        if (capture != null) capture.record(a5, a6);
        JNICore.sendDataToJNI(a5, a6);
        ++pairs;
    }

    /** Pairs handed to the library. */
    public long pairs() {
        return pairs;
    }

    /** Halves dropped because their partner did not come in time. */
    public long droppedHalves() {
        return droppedHalves;
    }

    /** Reports with neither marker, and transfers or their ends shorter than a report. */
    public long unknownReports() {
        return unknownReports;
    }

    /** The failure of the source that ended the reading, or null. */
    public IOException failure() {
        return failure;
    }
}

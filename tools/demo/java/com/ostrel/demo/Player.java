package com.ostrel.demo;

import com.ostrel.bean.IntakeDiagnostics;
import com.ostrel.bean.JNICore;
import com.ostrel.capture.ReportCapture;
import java.util.List;
import java.util.concurrent.locks.LockSupport;

/**
 * Plays a capture through the library the way an app drives it: a USB reader thread hands each
 * pair to sendDataToJNI at its place in the capture's timeline (or as fast as it can, unpaced),
 * recording it with ReportCapture first, while a render thread reads every device through the
 * getters at a fixed rate, and asks each device's pose for its display time (now + 20 ms)
 * through getPoseAtTime into one preallocated array. The reader also reads the head, base
 * station, controller states and battery levels right after each pair: on that thread they are
 * exactly that pair's results.
 *
 * <p>Unpaced, the whole capture goes in within a few milliseconds, a fraction of one render
 * period: on its own clock the render thread would poll once or twice, as many times as the
 * scheduler happened to allow. So unpaced, the polls keep their places in the capture's
 * timeline instead: before each pair the reader asks the render thread for every poll due
 * before that pair's time and waits until it is done. Each run then has the same polls between
 * the same pairs, on any machine and under any load.
 */
final class Player {
    private final List<CaptureFile.Record> input;
    private final boolean paced;
    private final int channelKey;
    private final long channelKeyAtMicros;
    private final double renderHz;
    private final ReportCapture capture;

    final Observations seen = new Observations();
    private volatile boolean readerDone;
    private volatile int handedIn;
    private volatile long baseMicros = -1;
    private volatile Throwable failure;

    // Unpaced, the reader's asks and the render thread's answers (guarded by turn): poll k is
    // done once pollsDone > k; the last poll asked is the one after the last pair.
    private final Object turn = new Object();
    private long pollsAsked;
    private long pollsDone;
    private boolean lastAsked;

    /**
     * @param channelKey set (if not 0) before the first pair at or after channelKeyAtMicros into
     *     the input's timeline, as an app does once it has learnt the kit's channel
     */
    Player(List<CaptureFile.Record> input, boolean paced, int channelKey, long channelKeyAtMicros,
        double renderHz, ReportCapture capture) {
        this.input = input;
        this.paced = paced;
        this.channelKey = channelKey;
        this.channelKeyAtMicros = channelKeyAtMicros;
        this.renderHz = renderHz;
        this.capture = capture;
    }

    // The render thread's hitch (set before start): no poll in [hitchAtMicros, + hitchForMicros)
    // of the input's timeline. Its input events carry the clicks across it all the same.
    private long hitchAtMicros = -1;
    private long hitchForMicros;
    private final long[] events = new long[com.ostrel.bean.BrixConstants.INPUT_READ_LONG_COUNT
        + 16 * com.ostrel.bean.BrixConstants.INPUT_EVENT_LONG_COUNT];

    void hitch(long atMicros, long forMicros) {
        hitchAtMicros = atMicros;
        hitchForMicros = forMicros;
        seen.hitchAtMicros = atMicros;
        seen.hitchForMicros = forMicros;
    }

    private boolean inHitch(long timelineMicros) {
        return hitchAtMicros >= 0 && timelineMicros >= hitchAtMicros
            && timelineMicros < hitchAtMicros + hitchForMicros;
    }

    /** The render thread, each frame: the left trigger's presses among the new input events. */
    private void readClicks() {
        final int header = com.ostrel.bean.BrixConstants.INPUT_READ_LONG_COUNT;
        final int longs = com.ostrel.bean.BrixConstants.INPUT_EVENT_LONG_COUNT;
        do {
            final int n = JNICore.readInputEvents(Observations.LEFT, events);
            for (int k = 0; k < n; ++k) {
                final int at = header + k * longs;
                if (events[at + com.ostrel.bean.BrixConstants.INPUT_EVENT_LONG_BIT]
                        == com.ostrel.bean.BrixConstants.INPUT_BIT_TOUCHPAD_PRESS
                    && events[at + com.ostrel.bean.BrixConstants.INPUT_EVENT_LONG_VALUE] == 1)
                    ++seen.eventClicks;
            }
        } while (events[com.ostrel.bean.BrixConstants.INPUT_READ_PENDING] > 0);
    }

    int handedIn() { return handedIn; }

    int pollCount() {
        synchronized (seen.polls) {
            return seen.polls.size();
        }
    }

    boolean finished() { return readerDone; }

    /** Seconds of the input's timeline played so far. */
    double playedSeconds() {
        final int n = handedIn;
        if (n == 0)
            return 0;
        return (input.get(n - 1).micros - input.get(0).micros) / 1e6;
    }

    double inputSeconds() {
        return (input.get(input.size() - 1).micros - input.get(0).micros) / 1e6;
    }

    private Thread reader;
    private Thread render;

    void start() {
        reader = new Thread(guarded(this::readLoop), "usb-reader");
        render = new Thread(guarded(this::renderLoop), "render");
        render.start();
        reader.start();
    }

    /** Waits for both threads; rethrows what either of them threw. */
    void join() throws Exception {
        reader.join();
        render.join();
        final Throwable t = failure;
        if (t instanceof Exception)
            throw(Exception) t;
        if (t instanceof Error)
            throw(Error) t;
    }

    private Runnable guarded(Runnable body) {
        return () -> {
            try {
                body.run();
            } catch (Throwable t) {
                synchronized (turn) {
                    if (failure == null)
                        failure = t;
                    turn.notifyAll(); // the other thread stops waiting for its turn
                }
                readerDone = true;
            }
        };
    }

    private static void waitUntil(long targetNanos) {
        long left;
        while ((left = targetNanos - System.nanoTime()) > 0) LockSupport.parkNanos(left);
    }

    /**
     * Unpaced: has the render thread poll once, and waits until it has. False if the render
     * thread failed (join reports why).
     */
    private boolean pollAndWait(boolean last) {
        synchronized (turn) {
            ++pollsAsked;
            lastAsked = last;
            turn.notifyAll();
            final long asked = pollsAsked;
            while (pollsDone < asked && failure == null) {
                try {
                    turn.wait();
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                    throw new IllegalStateException("usb-reader interrupted", e);
                }
            }
            return failure == null;
        }
    }

    private void readLoop() {
        final long firstMicros = input.get(0).micros;
        final long periodMicros = Math.round(1e6 / renderHz);
        long nextPollMicros = 0; // unpaced: the timeline's time of the next poll to ask
        final long startNanos = System.nanoTime();
        IntakeDiagnostics before = IntakeDiagnostics.read();
        seen.intakeBefore = before;
        boolean keySet = false;
        try {
            for (int i = 0; i < input.size(); ++i) {
                final CaptureFile.Record r = input.get(i);
                final long offset = r.micros - firstMicros;
                long late = 0;
                if (paced) {
                    final long target = startNanos + offset * 1000;
                    waitUntil(target);
                    late = (System.nanoTime() - target) / 1000;
                } else {
                    // Every poll due before this pair sees the pairs before it, and none after.
                    for (; i > 0 && nextPollMicros < offset; nextPollMicros += periodMicros) {
                        if (inHitch(nextPollMicros))
                            continue; // the render thread hitches: no poll there
                        if (!pollAndWait(false))
                            return;
                    }
                }
                if (!keySet && channelKey != 0 && offset >= channelKeyAtMicros) {
                    JNICore.setChannelKey(channelKey);
                    keySet = true;
                    seen.channelKeyMicros =
                        i == 0 ? 0 : ReportCapture.nowMicros() - seen.baseMicros;
                }
                final long now = ReportCapture.nowMicros();
                if (i == 0) {
                    seen.baseMicros = now;
                    baseMicros = now;
                }
                capture.record(now, r.a5, r.a6);
                JNICore.sendDataToJNI(r.a5, r.a6);
                final IntakeDiagnostics after = IntakeDiagnostics.read();

                final Observations.Frame f = new Observations.Frame();
                f.index = i;
                f.tMicros = now - seen.baseMicros;
                f.lateMicros = late;
                f.outcome = Observations.outcome(before, after);
                f.hmd = JNICore.getPoseByDeviceType(Observations.HMD);
                f.base = JNICore.getPoseByDeviceType(Observations.BASE);
                f.left = JNICore.getControllerStatesByDeviceType(Observations.LEFT);
                f.right = JNICore.getControllerStatesByDeviceType(Observations.RIGHT);
                for (int d = 0; d < 4; ++d) f.battery[d] = JNICore.getElectricityByDeviceType(d);
                seen.frames.add(f);
                before = after;
                handedIn = i + 1;
            }
            seen.intakeAfter = before;
            seen.playedMicros = seen.frames.get(seen.frames.size() - 1).tMicros;
            if (!paced)
                pollAndWait(true);
        } finally {
            readerDone = true;
        }
    }

    /**
     * Unpaced: waits until the reader asks for poll k. Returns 1 for a poll, 2 for the last one,
     * 0 if the reader failed.
     */
    private int awaitTurn(long k) throws InterruptedException {
        synchronized (turn) {
            while (pollsAsked <= k && failure == null) turn.wait();
            if (failure != null)
                return 0;
            return lastAsked && pollsAsked == k + 1 ? 2 : 1;
        }
    }

    private void renderLoop() {
        if (paced)
            renderPaced();
        else
            renderUnpaced();
    }

    private void renderUnpaced() {
        final float[] display = new float[14];
        try {
            for (long k = 0;; ++k) {
                final int turnKind = awaitTurn(k);
                if (turnKind == 0)
                    return;
                poll(display, System.nanoTime());
                synchronized (turn) {
                    pollsDone = k + 1;
                    turn.notifyAll();
                }
                if (turnKind == 2)
                    return;
            }
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            throw new IllegalStateException("render interrupted", e);
        }
    }

    private void renderPaced() {
        while (baseMicros < 0 && !readerDone) LockSupport.parkNanos(100_000);
        if (baseMicros < 0)
            return;
        final long periodNanos = Math.round(1e9 / renderHz);
        final long startNanos = System.nanoTime();
        // Allocated once: the pose at display time creates no object.
        final float[] display = new float[14];
        for (long k = 0;; ++k) {
            final long target = startNanos + k * periodNanos;
            waitUntil(target);
            final boolean last = readerDone;
            if (!last && inHitch((target - startNanos) / 1000))
                continue;
            poll(display, target);
            // One more poll after the last pair, so the final state is seen too.
            if (last)
                return;
        }
    }

    /** One poll of every device, as an app reads them before drawing a frame. */
    private void poll(float[] display, long targetNanos) {
        readClicks();
        final Observations.Poll p = new Observations.Poll();
        p.tMicros = ReportCapture.nowMicros() - baseMicros;
        p.lateMicros = (System.nanoTime() - targetNanos) / 1000;
        for (int d = 0; d < 4; ++d) p.pose[d] = JNICore.getPoseByDeviceType(d);
        // As an app renders: each device's pose for the moment this frame will be shown.
        final long displayNanos = System.nanoTime() + Observations.DISPLAY_LATENCY_NANOS;
        for (int d = 0; d < 4; ++d) {
            p.displayFlags[d] = JNICore.getPoseAtTime(d, displayNanos, display);
            System.arraycopy(display, 0, p.displayPos[d], 0, 3);
        }
        p.left = JNICore.getControllerStatesByDeviceType(Observations.LEFT);
        p.right = JNICore.getControllerStatesByDeviceType(Observations.RIGHT);
        for (int d = 0; d < 4; ++d) p.battery[d] = JNICore.getElectricityByDeviceType(d);
        synchronized (seen.polls) {
            seen.polls.add(p);
        }
    }
}

package com.ostrel.soak;

import com.ostrel.bean.IntakeDiagnostics;
import com.ostrel.bean.JNICore;
import com.ostrel.bean.NControllerState;
import com.ostrel.bean.NTrackedDevicePose;
import com.ostrel.usbhost.UsbCustomTransfer;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicLong;

/**
 * Soak of the library inside a JVM: a long run of report pairs through {@code sendDataToJNI} on
 * one thread while getter threads query every device, with the prediction thread restarted and a
 * home gesture made (one callback into Java) every so often. Resident memory, the process's thread count and the VM's JNI local and global
 * reference counts are taken after a warm-up and at the end, each time with the getters of that
 * stretch stopped and joined (a fresh set runs in between); they must stay flat.
 *
 * <p>Arguments: frames (default 1,000,000), getter threads (default 3), result file (optional).
 * Exit status 0 when every figure stayed flat and every answer was well formed, 1 otherwise.
 */
public final class JniSoak {
    private static final int SESSION_FRAMES = 6000;
    private static final int WARM_UP_FRAMES = 20_000;
    private static final int RECONNECT_EVERY = 100_000;
    /** Resident memory may move by this much (JIT code, malloc arenas) without being a leak. */
    private static final long RSS_TOLERANCE_KB = 8 * 1024;
    /** From the first checkpoint on everything is warm: a steady run stays within this. */
    private static final long STEADY_TOLERANCE_KB = 2 * 1024;

    private JniSoak() {}

    /** One reading of the figures that must stay flat. */
    record Figures(long rssKb, long threads, long localRefs, long globalRefs) {
        @Override
        public String toString() {
            return "rss " + rssKb + " kB, threads " + threads + ", JNI local refs " + localRefs
                    + ", JNI global refs " + globalRefs;
        }
    }

        private static final AtomicLong queries = new AtomicLong(0);
    private static final List<String> faults = new ArrayList<>();
    /** When the right controller's home timer took its reference, by this JVM's clock. */
    private static long homeReferenceNanos;

    public static void main(String[] args) throws Exception {
        final long frames = args.length > 0 ? Long.parseLong(args[0]) : 1_000_000L;
        final int getterCount = args.length > 1 ? Integer.parseInt(args[1]) : 3;
        final Path resultFile = args.length > 2 ? Path.of(args[2]) : null;

        SoakProbe.countLogLines();
        JNICore.initSo();
        JNICore.setHmdType(1);
        JNICore.setConectedStatus(1);

        byte[][] a5 = new byte[SESSION_FRAMES][64];
        byte[][] a6 = new byte[SESSION_FRAMES][64];
        for (int i = 0; i < SESSION_FRAMES; ++i) SoakProbe.makePair(i, a5[i], a6[i]);

        Getters getters = new Getters(getterCount);

        long sent = 0;
        homeReferenceNanos = System.nanoTime();  // the first decoded frame sets the reference
        for (; sent < WARM_UP_FRAMES; ++sent) send(a5, a6, sent);
        sent += settle(a5, a6);
        getters.stop();
        final Figures start = sample();
        getters = new Getters(getterCount);
        final long startMillis = System.currentTimeMillis();
        System.out.println("soak: start after " + WARM_UP_FRAMES + " warm-up frames: " + start);

        long maxRss = start.rssKb();
        long firstCheckpointRss = -1;
        long gestures = 0;
        for (long i = 0; i < frames; ++i, ++sent) {
            send(a5, a6, sent);
            if ((i + 1) % RECONNECT_EVERY == 0) {
                // The host unplugs and replugs the kit: the prediction thread stops and starts.
                JNICore.setConectedStatus(0);
                JNICore.setConectedStatus(1);
                sent += homeGesture(a5, a6);
                ++gestures;
                long rss = rssKb();
                maxRss = Math.max(maxRss, rss);
                if (firstCheckpointRss < 0) firstCheckpointRss = rss;
                System.out.println("soak: " + (i + 1) + " frames, rss " + rss + " kB, "
                        + queries.get() + " queries");
            }
        }
        sent += settle(a5, a6);
        getters.stop();
        final Figures end = sample();
        final long seconds = (System.currentTimeMillis() - startMillis) / 1000;

        JNICore.setConectedStatus(0);

        IntakeDiagnostics d = IntakeDiagnostics.read();
        long[] lines = SoakProbe.logLineCounts();
        List<String> report = new ArrayList<>();
        report.add("frames " + frames + " (+" + (sent - frames) + " of warm-up, settling and home gestures), "
                + seconds + " s, " + queries.get() + " queries by " + getterCount
                + " getter threads, prediction thread restarted " + frames / RECONNECT_EVERY
                + " times");
        report.add("start: " + start);
        report.add("end:   " + end);
        report.add("rss at the first checkpoint: " + firstCheckpointRss + " kB, peak between: "
                + maxRss + " kB");
        report.add("intake: " + d);
        report.add("log lines: " + lines[0] + " (" + lines[1] + " frame lines)");
        UsbCustomTransfer host = UsbCustomTransfer.existing();
        final int callbacks = host == null ? -1 : host.calls().size();
        report.add("home gestures: " + gestures + ", home callbacks: " + callbacks);
        if (callbacks != gestures) faults.add("not one home callback per home gesture");

        if (end.threads() != start.threads()) faults.add("thread count changed");
        if (end.localRefs() != start.localRefs()) faults.add("JNI local reference count changed");
        if (end.globalRefs() != start.globalRefs()) faults.add("JNI global reference count changed");
        if (end.rssKb() - start.rssKb() > RSS_TOLERANCE_KB) faults.add("resident memory grew");
        if (firstCheckpointRss >= 0 && end.rssKb() - firstCheckpointRss > STEADY_TOLERANCE_KB) {
            faults.add("resident memory grew after the first checkpoint");
        }
        if (d.received != sent || d.decodedMeasured + d.decodedDerived != sent) {
            faults.add("not every frame was decoded");
        }
        if (lines[1] != sent) faults.add("not one log line per frame");
        synchronized (faults) {
            report.add(faults.isEmpty() ? "result: flat" : "result: FAILED " + faults);
        }
        for (String line : report) System.out.println("soak: " + line);
        if (resultFile != null) {
            Files.write(resultFile, report, StandardCharsets.UTF_8);
        }
        System.exit(faults.isEmpty() ? 0 : 1);
    }

    /** Frame n of the regular run: the session without its frame 0 (the home press). */
    private static void send(byte[][] a5, byte[][] a6, long n) {
        int i = 1 + (int) (n % (SESSION_FRAMES - 1));
        JNICore.sendDataToJNI(a5[i], a6[i]);
    }

    /**
     * Quiet frames (the first of the session: no grip, no home) for 250 ms, so that any
     * release-velocity hold and its end-of-hold thread are over before the figures are read.
     * Returns the number of frames sent.
     */
    private static long settle(byte[][] a5, byte[][] a6) {
        long until = System.nanoTime() + 250_000_000L;
        long count = 0;
        for (; System.nanoTime() < until; ++count) JNICore.sendDataToJNI(a5[60], a6[60]);
        return count;
    }

    /**
     * A press of the right controller's home button (frame 0 of the session, which the regular
     * run skips), then quiet frames until the library calls the host back, half a second later
     * by the wall clock, or two seconds have passed. Returns the number of frames sent.
     */
    private static long homeGesture(byte[][] a5, byte[][] a6) {
        UsbCustomTransfer host = UsbCustomTransfer.existing();
        int before = host == null ? 0 : host.calls().size();
        long count = 0;
        // A press arms the timer only when the microseconds part of the time since the timer's
        // reference (its first frame, or its last callback) is above half a second: wait for
        // the middle of that band.
        for (;;) {
            long micros = (System.nanoTime() - homeReferenceNanos) / 1000 % 1_000_000;
            if (micros >= 600_000 && micros <= 900_000) break;
            JNICore.sendDataToJNI(a5[60], a6[60]);
            ++count;
        }
        JNICore.sendDataToJNI(a5[0], a6[0]);
        ++count;
        long deadline = System.nanoTime() + 2_000_000_000L;
        while (host != null && host.calls().size() == before && System.nanoTime() < deadline) {
            JNICore.sendDataToJNI(a5[60], a6[60]);
            ++count;
        }
        homeReferenceNanos = System.nanoTime();
        return count;
    }

    /** Getter threads that query every device, and a few that no device has, until stopped. */
    private static final class Getters {
        private final AtomicBoolean stop = new AtomicBoolean(false);
        private final List<Thread> threads = new ArrayList<>();

        Getters(int count) {
            for (int g = 0; g < count; ++g) {
                Thread t = new Thread(this::queryLoop, "soak-getter-" + g);
                t.start();
                threads.add(t);
            }
        }

        void stop() throws InterruptedException {
            stop.set(true);
            for (Thread t : threads) t.join();
        }

        private void queryLoop() {
            while (!stop.get()) {
                for (int device = -1; device <= 4; ++device) {
                    NTrackedDevicePose pose = JNICore.getPoseByDeviceType(device);
                    NControllerState state = JNICore.getControllerStatesByDeviceType(device);
                    int level = JNICore.getElectricityByDeviceType(device);
                    if (pose == null || pose.pos == null || pose.rot == null || state == null
                            || state.touchpadAxis == null || level < 0 || level > 3) {
                        synchronized (faults) {
                            if (faults.size() < 10) faults.add("ill-formed answer for device " + device);
                        }
                    }
                    queries.addAndGet(3);
                }
            }
        }
    }

    /**
     * The figures, read while no getter thread exists: a live Java thread holds JNI local
     * references of the VM's own that come and go with its state, which would hide the library's.
     */
    private static Figures sample() throws IOException {
        for (int i = 0; i < 3; ++i) System.gc();
        long[] refs = SoakProbe.jniReferenceCounts();
        return new Figures(rssKb(), status("Threads:"), refs[0], refs[1]);
    }

    private static long rssKb() throws IOException {
        return status("VmRSS:");
    }

    private static long status(String field) throws IOException {
        for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
            if (line.startsWith(field)) {
                return Long.parseLong(line.substring(field.length()).trim().split("\\s+")[0]);
            }
        }
        throw new IOException(field + " not in /proc/self/status");
    }
}

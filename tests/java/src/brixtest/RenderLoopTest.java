package brixtest;

import static brixtest.ReportLayout.*;
import static com.ostrel.bean.BrixConstants.DEVICE_HMD;
import static com.ostrel.bean.BrixConstants.DEVICE_LEFT_CONTROLLER;
import static com.ostrel.bean.BrixConstants.POSE_HELD;
import static com.ostrel.bean.BrixConstants.POSE_STALE;
import static com.ostrel.bean.BrixConstants.POSE_VALID;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.ostrel.bean.JNICore;
import example.RenderLoop;
import java.lang.management.ManagementFactory;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The render-loop examples, Java and Kotlin, on the real library: what they fade, and that their
 * frames allocate nothing. Frames are driven at 90 Hz from the newest sample's stamp on, so the
 * library's staleness is reached by the times asked, not by waiting.
 */
class RenderLoopTest {
    /** The two examples behind one face. */
    interface Loop {
        void frame(long frameTimeNanos);

        int flags(int device);

        float visibility(int device);
    }

    static Stream<Arguments> loops() {
        final RenderLoop java = new RenderLoop();
        final example.kt.RenderLoop kotlin = new example.kt.RenderLoop();
        return Stream.of(Arguments.of("Java", new Loop() {
            public void frame(long t) { java.frame(t); }

            public int flags(int d) { return java.flags(d); }

            public float visibility(int d) { return java.visibility(d); }
        }), Arguments.of("Kotlin", new Loop() {
            public void frame(long t) { kotlin.frame(t); }

            public int flags(int d) { return kotlin.flags(d); }

            public float visibility(int d) { return kotlin.visibility(d); }
        }));
    }

    @BeforeAll
    static void start() {
        JNICore.initSo();
        JNICore.setFrameLogEnabled(false);
    }

    /** A tracked head; the left controller charged and tracked or not. */
    private static void send(int leftStatus) {
        Reports.accepted()
            .trackedHead()
            .a5Pair(A5_LEFT_Q0, 9000)
            .a5Pair(A5_LEFT_Q1, 1000)
            .a5(A5_LEFT_STATUS, leftStatus)
            .a5(A5_LEFT_BATTERY, 200)
            .send();
    }

    /** Runs frames first..last of a 90 Hz sequence that starts at base. */
    private static void frames(Loop loop, long base, int first, int last) {
        for (int i = first; i <= last; ++i) loop.frame(base + i * RenderLoop.FRAME_NANOS);
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("loops")
    void fadesWhatIsStaleHeldOrGone(String name, Loop loop) {
        JNICore.setConectedStatus(2);
        send(3);
        send(0); // the left controller lost: its last tracked pose is held
        final long base = JNICore.getSampleTimeNanos(DEVICE_HMD);
        // Stale is more than 100 ms after the newest sample: from frame 7 on, with 30 ms latency.
        frames(loop, base, 0, 6);
        assertEquals(0, loop.flags(DEVICE_HMD) & POSE_STALE, "head fresh");
        assertTrue((loop.flags(DEVICE_LEFT_CONTROLLER) & POSE_HELD) != 0, "left held");
        assertTrue(loop.visibility(DEVICE_HMD) > 0.7f, "head coming in: " + loop.visibility(0));
        assertTrue(loop.visibility(DEVICE_LEFT_CONTROLLER) < 0.25f, "left dim");

        frames(loop, base, 7, 60);
        assertTrue((loop.flags(DEVICE_HMD) & POSE_STALE) != 0, "head stale");
        assertEquals(RenderLoop.DIM, loop.visibility(DEVICE_HMD), 0.01f, "head dimmed");
        assertEquals(RenderLoop.DIM, loop.visibility(DEVICE_LEFT_CONTROLLER), 0.01f);

        JNICore.setConectedStatus(0);
        frames(loop, base, 61, 90);
        assertEquals(0, loop.flags(DEVICE_HMD) & POSE_VALID, "nothing answered");
        assertTrue(loop.visibility(DEVICE_HMD) < 0.01f, "head faded out");
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("loops")
    void aFrameAllocatesNothing(String name, Loop loop) {
        JNICore.setConectedStatus(2);
        send(3);
        send(3);
        com.sun.management.ThreadMXBean threads =
            (com.sun.management.ThreadMXBean) ManagementFactory.getThreadMXBean();
        final long base = System.nanoTime();
        frames(loop, base, 0, 20_000); // warm: compiled before it is measured
        long empty0 = threads.getCurrentThreadAllocatedBytes();
        long empty1 = threads.getCurrentThreadAllocatedBytes();
        long start = threads.getCurrentThreadAllocatedBytes();
        frames(loop, base, 0, 20_000);
        long allocated = threads.getCurrentThreadAllocatedBytes() - start - (empty1 - empty0);
        assertEquals(0L, allocated, "bytes allocated by 20,000 frames");
        assertTrue((loop.flags(DEVICE_HMD) & POSE_VALID) != 0);
        JNICore.setConectedStatus(0);
    }
}

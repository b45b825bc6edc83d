package brixtest;

import static brixtest.ReportLayout.*;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.ostrel.bean.JNICore;
import com.ostrel.bean.NTrackedDevicePose;
import java.lang.management.ManagementFactory;
import java.util.Arrays;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.MethodOrderer;
import org.junit.jupiter.api.Order;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestMethodOrder;

/** The garbage-free pose-at-time calls against the real VM and the real monotonic clock. */
@TestMethodOrder(MethodOrderer.OrderAnnotation.class)
class PoseAtTimeTest {
    private static final int VALID = 1;
    private static final int PREDICTED = 4;
    private static final int CLAMPED = 8;

    @BeforeAll
    static void start() {
        JNICore.initSo();
    }

    /** A tracked head at x (report units) and a charged, tracked left controller. */
    private static void sendHead(int x) {
        Reports.accepted().trackedHead().a6Pair(A6_HMD_POS_X, x).send();
    }

    @Test
    @Order(1)
    void beforeAnySampleNothingIsAnswered() {
        JNICore.setConectedStatus(2);
        float[] out = new float[14];
        Arrays.fill(out, 7f);
        assertEquals(0, JNICore.getPoseAtTime(0, System.nanoTime(), out));
        assertArrayEquals(new float[14], out);
        assertEquals(0L, JNICore.getSampleTimeNanos(0));
    }

    @Test
    @Order(2)
    void anUnusableArrayThrowsAndIsLeftAsItWas() {
        sendHead(100);
        assertThrows(IllegalArgumentException.class,
            () -> JNICore.getPoseAtTime(0, System.nanoTime(), null));
        float[] shortArray = {1f, 2f, 3f, 4f, 5f, 6f, 7f, 8f, 9f, 10f, 11f, 12f, 13f};
        float[] copy = shortArray.clone();
        assertThrows(IllegalArgumentException.class,
            () -> JNICore.getPoseAtTime(0, System.nanoTime(), shortArray));
        assertArrayEquals(copy, shortArray);
    }

    @Test
    @Order(3)
    void samplesAreStampedWithTheClockOfNanoTime() {
        JNICore.setConectedStatus(2);
        long before = System.nanoTime();
        sendHead(200);
        long after = System.nanoTime();
        long sample = JNICore.getSampleTimeNanos(0);
        assertTrue(before <= sample && sample <= after, before + " " + sample + " " + after);

        float[] out = new float[16];
        out[14] = 42f;
        assertEquals(VALID, JNICore.getPoseAtTime(0, sample, out));
        NTrackedDevicePose pose = JNICore.getPoseByDeviceType(0);
        float[] expected = {pose.pos.x, pose.pos.y, pose.pos.z, pose.rot.x, pose.rot.y,
            pose.rot.z, pose.rot.w, pose.vecVelocity.x, pose.vecVelocity.y, pose.vecVelocity.z,
            pose.vecAngularVelocity.x, pose.vecAngularVelocity.y, pose.vecAngularVelocity.z,
            pose.status};
        assertArrayEquals(expected, Arrays.copyOf(out, 14));
        assertEquals(42f, out[14], "only out[0..13] is written");

        JNICore.setConectedStatus(0);
        assertEquals(0L, JNICore.getSampleTimeNanos(0));
        assertEquals(0, JNICore.getPoseAtTime(0, sample, out));
        assertArrayEquals(new float[14], Arrays.copyOf(out, 14));
    }

    @Test
    @Order(4)
    void theHorizonLimitBoundsThePrediction() {
        JNICore.setConectedStatus(2);
        sendHead(300);
        sendHead(310);
        long newest = JNICore.getSampleTimeNanos(0);
        float[] out = new float[14];
        JNICore.setPoseHorizonLimit(10_000_000L);
        int flags = JNICore.getPoseAtTime(0, newest + 1_000_000_000L, out);
        assertEquals(PREDICTED | CLAMPED, flags & (PREDICTED | CLAMPED));
        assertNotEquals(0, flags & VALID);
        JNICore.setPoseHorizonLimit(50_000_000L);
    }

    /** 10^5 calls allocate nothing on the Java heap. */
    @Test
    @Order(5)
    void noObjectIsCreated() {
        JNICore.setConectedStatus(2);
        sendHead(400);
        sendHead(410);
        com.sun.management.ThreadMXBean threads =
            (com.sun.management.ThreadMXBean) ManagementFactory.getThreadMXBean();
        float[] out = new float[14];
        long now = System.nanoTime();
        long flags = 0;
        for (int i = 0; i < 100_000; ++i) flags += JNICore.getPoseAtTime(i & 3, now + i, out);
        // The reading itself, measured the same way, is taken off.
        long empty0 = threads.getCurrentThreadAllocatedBytes();
        long empty1 = threads.getCurrentThreadAllocatedBytes();
        long start = threads.getCurrentThreadAllocatedBytes();
        for (int i = 0; i < 100_000; ++i) flags += JNICore.getPoseAtTime(i & 3, now + i, out);
        long allocated = threads.getCurrentThreadAllocatedBytes() - start - (empty1 - empty0);
        assertEquals(0L, allocated, "bytes allocated by 10^5 calls");
        assertTrue(flags > 0);
    }
}

package brixtest;

import static brixtest.ReportLayout.*;
import static brixtest.TestSupport.INIT_END;
import static brixtest.TestSupport.INIT_START;
import static brixtest.TestSupport.INTAKE;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import com.ostrel.bean.JNICore;
import com.ostrel.bean.NControllerState;
import com.ostrel.bean.NQuaternion;
import com.ostrel.bean.NTrackedDevicePose;
import com.ostrel.bean.NVector2;
import com.ostrel.bean.NVector3;
import com.ostrel.usbhost.UsbCustomTransfer;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.locks.LockSupport;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;

/**
 * The whole library as the host drives it: one kit frame built byte by byte, enciphered with the
 * test key and handed in through sendDataToJNI, then every device seen through the getters.
 *
 * <p>The scenario runs once, in a fresh process: start-up, the head tracking centre, the kit
 * frame while disconnected, setConectedStatus(1), a bounded wait until the prediction thread has
 * taken both controllers over, and a second frame that reports both controllers as no longer
 * tracked, which freezes their predicted poses where the thread left them. The tests then check
 * what the getters answered; the home press comes last, on top of the frozen frame.
 */
class EndToEndTest {
    private static final float POSITION_SCALE = 0.0001f;
    private static final float VELOCITY_SCALE = 0.001f;
    private static final float DEGREES_PER_RADIAN = 57.29578f;
    private static final int HEIGHT_OFFSET = 1500;
    private static final long TAKE_OVER_DEADLINE_SECONDS = 20;

    /**
     * Tolerance of positions and orientations that pass through a rotation of non-exact float32
     * components (the head's quarter turn, 0.70710677): a few ulps of values below 2 m
     * (ulp(1.85) = 1.2e-7), far below any difference the checks are about.
     */
    private static final float ROTATED = 1e-6f;

    /**
     * Tolerance of the predicted positions against the step-by-step replay. The replay repeats
     * the thread's float32 and float64 operations in order, so on IEEE hardware the two agree
     * bit for bit (they do here, also over hundreds of steps); 1e-5 m only keeps the check from
     * resting on the last place of the sums. It is far below one step of the slowest axis (the
     * right controller's y moves about 2 cm a step), so the step count found is unambiguous.
     */
    private static final float PREDICTED = 1e-5f;

    private static float metres(int reportUnits) { return reportUnits * POSITION_SCALE; }

    private static float radiansPerSecond(int degrees) { return degrees / DEGREES_PER_RADIAN; }

    /**
     * The kit's frame in measured mode (A6 byte 21 is 3, no triple reads 2, 1, 0). Where a value
     * comes out of the decoders, the comment gives it.
     */
    private static Reports kitFrame() {
        return Reports
            .accepted()
            // Head: quarter turn about y; position (1.0, 1.85, -0.5) before the centre.
            .a6Pair(A6_HMD_POS_X, 10000)
            .a6Pair(A6_HMD_POS_Y, 20000)
            .a6Pair(A6_HMD_POS_Z, 5000)
            .a6Pair(A6_HEIGHT_OFFSET, HEIGHT_OFFSET)
            .a6Pair(A6_HMD_Q0, -11585)
            .a6Pair(A6_HMD_Q3, 11585)
            .a6(A6_HMD_STATUS, 0x83) // status -125, connected all the same
            .a6Pair(A6_HMD_VEL_X, 100)
            .a6Pair(A6_HMD_VEL_Y, -200)
            .a6Pair(A6_HMD_VEL_Z, 300)
            .a6Pair(A6_HMD_ANG_X, 32) // 2 degrees per second
            .a6(A6_HMD_ANG_Y, 0x01) // 0x01 0x90 reads 144 (the low byte is signed): 9 degrees;
            .a6(A6_HMD_ANG_Y + 1, 0x90) // its high byte is enciphered, its low byte plain
            .a6Pair(A6_HMD_ANG_Z, -48) // plain; -3 degrees, published inverted
            // Base station: level 2 from byte 57 (byte 56 counts only when byte 21 is 2).
            .a6(A6_BASE_BATTERY_OTHER, 50)
            .a6(A6_BASE_BATTERY_V2, 200)
            // Left controller: half turn about x, rot (1, 0, 0, 0), which turns the rotation
            // centre offset (0, -45, 755) into (0, 45, -755).
            .a5Pair(A5_LEFT_Q1, 16384)
            .a5Pair(A5_LEFT_POS_X, 2000) // x 2000 - 0 -> 0.2 m
            .a5Pair(A5_LEFT_POS_Y, HEIGHT_OFFSET + 45 + 3000) // (y - h) - 45 -> 0.3 m
            .a5Pair(A5_LEFT_POS_Z, 245) // -(z + 755) -> -0.1 m in measured mode
            .a5(A5_LEFT_VARIANT + 1, 1) // triple (0, 1, 0): status byte 1 + 2 = 3, tracked
            .a5(A5_LEFT_STATUS, 1)
            .a5(A5_LEFT_BATTERY, 20) // level 1: connected
            .a5Pair(A5_LEFT_VEL_X, 250)
            .a5Pair(A5_LEFT_VEL_Y, -500)
            .a5Pair(A5_LEFT_VEL_Z, 750) // z velocity keeps the report's sign
            .a5Pair(A5_LEFT_ANG_X, 16) // 1 degree per second
            .a5Pair(A5_LEFT_ANG_Y, 64) // 4
            .a5Pair(A5_LEFT_ANG_Z, -32) // -2, published inverted
            .a5(A5_LEFT_BUTTONS, 1) // touchpad press
            .a5(A5_LEFT_TOUCHES, 5)
            .a5(A5_LEFT_TOUCHPAD_X, 64) // 0.5: dominates, code 2048
            .a5(A5_LEFT_TOUCHPAD_Y, 160) // -0.25
            // Right controller: half turn about z, rot (0, 0, 1, 0): offset (0, 45, 755).
            .a5Pair(A5_RIGHT_Q2, 16384)
            .a5Pair(A5_RIGHT_POS_X, -1500) // -0.15 m
            .a5Pair(A5_RIGHT_POS_Y, HEIGHT_OFFSET + 45 + 1000) // 0.1 m
            .a5Pair(A5_RIGHT_POS_Z, 3755) // -(z - 755) -> -0.3 m
            .a6(A6_RIGHT_STATUS, 7) // 7 & 3 = 3: tracked, status 7
            .a5(A5_RIGHT_BATTERY, 200) // plain byte; level 3
            .a6Pair(A6_RIGHT_VEL_X, -100)
            .a6Pair(A6_RIGHT_VEL_Y, 200)
            .a6Pair(A6_RIGHT_VEL_Z, -300)
            .a6Pair(A6_RIGHT_ANG_X, 48) // 3 degrees per second
            .a6Pair(A6_RIGHT_ANG_Y, -16) // -1
            .a6Pair(A6_RIGHT_ANG_Z, 16) // 1, published inverted
            .a5(A5_RIGHT_BUTTONS, 3) // touchpad press and grip (measured mode: no hold)
            .a5(A5_RIGHT_TOUCHES, 0xC8) // -56
            .a5(A5_RIGHT_TOUCHPAD_X, 128) // plain; 0
            .a5(A5_RIGHT_TOUCHPAD_Y, 200); // plain; -0.5625: dominates, code 512
    }

    /** The kit's frame with both controllers no longer tracked (status & 3 is not 3). */
    private static Reports frozenFrame() {
        return kitFrame().a5(A5_LEFT_STATUS, 0).a6(A6_RIGHT_STATUS, 4);
    }

    private static final float[] LEFT_PUBLISHED = {metres(2000), metres(3000), metres(-1000)};
    private static final float[] RIGHT_PUBLISHED = {metres(-1500), metres(1000), metres(-3000)};

    // What the scenario saw.
    private static NTrackedDevicePose headBeforeConnecting;
    private static final NTrackedDevicePose[] poses = new NTrackedDevicePose[4];
    private static final NControllerState[] states = new NControllerState[3];
    private static final int[] levels = new int[5];
    private static long millisConnectedToFrozen;
    private static List<String> scenarioLog;
    private static UsbCustomTransfer host;

    private static boolean takenOver(NTrackedDevicePose pose, int status) {
        return pose.status == status && pose.bDeviceIsConnected;
    }

    @BeforeAll
    static void runTheScenario() {
        TestSupport.clearLog();
        JNICore.initSo();
        host = UsbCustomTransfer.existing();
        JNICore.setHmdTrackingCenter(0.01f, 0.02f, 0.03f);

        kitFrame().send();
        headBeforeConnecting = JNICore.getPoseByDeviceType(0);

        final long connectedAt = System.nanoTime();
        JNICore.setConectedStatus(1);
        final long deadline = connectedAt + TimeUnit.SECONDS.toNanos(TAKE_OVER_DEADLINE_SECONDS);
        while (!takenOver(JNICore.getPoseByDeviceType(1), 3)
            || !takenOver(JNICore.getPoseByDeviceType(2), 7)) {
            if (System.nanoTime() > deadline)
                fail("the prediction thread took no controller over within "
                    + TAKE_OVER_DEADLINE_SECONDS + " s");
            LockSupport.parkNanos(TimeUnit.MICROSECONDS.toNanos(200));
        }
        frozenFrame().send();
        millisConnectedToFrozen = TimeUnit.NANOSECONDS.toMillis(System.nanoTime() - connectedAt);

        for (int device = 0; device < 4; ++device)
            poses[device] = JNICore.getPoseByDeviceType(device);
        for (int device = 0; device < 3; ++device)
            states[device] = JNICore.getControllerStatesByDeviceType(device);
        for (int device = 0; device < 5; ++device)
            levels[device] = JNICore.getElectricityByDeviceType(device);
        scenarioLog = TestSupport.log();
    }

    private static void assertVector(
        float x, float y, float z, NVector3 v, float tolerance, String what) {
        assertNotNull(v, what);
        assertEquals(x, v.x, tolerance, what + " x");
        assertEquals(y, v.y, tolerance, what + " y");
        assertEquals(z, v.z, tolerance, what + " z");
    }

    private static void assertRotation(
        float w, float x, float y, float z, NQuaternion q, float tolerance, String what) {
        assertNotNull(q, what);
        assertEquals(w, q.w, tolerance, what + " w");
        assertEquals(x, q.x, tolerance, what + " x");
        assertEquals(y, q.y, tolerance, what + " y");
        assertEquals(z, q.z, tolerance, what + " z");
    }

    @Test
    void whileDisconnectedTheHeadReadsZeros() {
        assertVector(0, 0, 0, headBeforeConnecting.pos, 0, "position");
        assertRotation(0, 0, 0, 0, headBeforeConnecting.rot, 0, "rotation");
        assertFalse(headBeforeConnecting.bDeviceIsConnected);
    }

    /**
     * The quarter turn about y takes the centre (0.01, 0.02, 0.03) to (0.03, 0.02, -0.01), which
     * is subtracted from the scaled position (1.0, 1.85, -0.5).
     */
    @Test
    void headPoseWithItsOrientationAndTheTrackingCentreApplied() {
        NTrackedDevicePose head = poses[0];
        final float half = (float) Math.sqrt(0.5);
        assertRotation(half, 0, half, 0, head.rot, ROTATED, "head rotation");
        assertVector(
            1.0f - 0.03f, 1.85f - 0.02f, -0.5f + 0.01f, head.pos, ROTATED, "head position");
        assertVector(100 * VELOCITY_SCALE, -200 * VELOCITY_SCALE, 300 * VELOCITY_SCALE,
            head.vecVelocity, 0, "head velocity");
        assertVector(radiansPerSecond(2), radiansPerSecond(9), radiansPerSecond(3),
            head.vecAngularVelocity, 0, "head angular velocity");
        assertEquals(-125, head.status);
        assertTrue(head.bDeviceIsConnected, "the head is connected whatever its status byte");
    }

    @Test
    void baseStationAtMinusTheHeightOffsetWithStatusThreeAndNoRotation() {
        NTrackedDevicePose base = poses[3];
        assertVector(0, metres(-HEIGHT_OFFSET), 0, base.pos, 0, "base position");
        assertRotation(0, 0, 0, 0, base.rot, 0, "base rotation: four zeros, not the identity");
        assertVector(0, 0, 0, base.vecVelocity, 0, "base velocity");
        assertVector(0, 0, 0, base.vecAngularVelocity, 0, "base angular velocity");
        assertEquals(3, base.status);
        assertTrue(base.bDeviceIsConnected, "level 2");
    }

    /**
     * Both controllers are answered with their predicted poses: orientation, velocities, status
     * and connected flag as published at the take-over (the frozen frame's untracked status does
     * not reach them), and a position that is the published one advanced by the thread's steps.
     */
    @Test
    void controllersAreThePredictedPosesTakenOverFromThePublishedOnes() {
        NTrackedDevicePose left = poses[1];
        assertRotation(0, 1, 0, 0, left.rot, 0, "left rotation");
        assertVector(250 * VELOCITY_SCALE, -500 * VELOCITY_SCALE, 750 * VELOCITY_SCALE,
            left.vecVelocity, 0, "left velocity");
        assertVector(radiansPerSecond(1), radiansPerSecond(4), radiansPerSecond(2),
            left.vecAngularVelocity, 0, "left angular velocity");
        assertEquals(3, left.status);
        assertTrue(left.bDeviceIsConnected);

        NTrackedDevicePose right = poses[2];
        assertRotation(0, 0, 0, 1, right.rot, 0, "right rotation");
        assertVector(-100 * VELOCITY_SCALE, 200 * VELOCITY_SCALE, -300 * VELOCITY_SCALE,
            right.vecVelocity, 0, "right velocity");
        assertVector(radiansPerSecond(3), radiansPerSecond(-1), radiansPerSecond(-1),
            right.vecAngularVelocity, 0, "right angular velocity");
        assertEquals(7, right.status);
        assertTrue(right.bDeviceIsConnected);

        // Each iteration sleeps 3 ms before it steps, so no more steps than 3 ms periods passed
        // between connecting and the frozen frame (one more for the clocks' granularity).
        final int maxSteps = (int) (millisConnectedToFrozen / 3) + 1;
        float[] readLeft = {left.pos.x, left.pos.y, left.pos.z};
        float[] readRight = {right.pos.x, right.pos.y, right.pos.z};
        PredictionModel.Steps steps = PredictionModel.match(
            LEFT_PUBLISHED, RIGHT_PUBLISHED, readLeft, readRight, maxSteps, PREDICTED);
        assertNotNull(steps,
            "left " + left.pos + ", right " + right.pos + " are not the published positions "
                + "advanced by 1 to " + maxSteps + " prediction steps");

        // Frozen: later reads answer the same positions.
        NTrackedDevicePose leftAgain = JNICore.getPoseByDeviceType(1);
        assertVector(left.pos.x, left.pos.y, left.pos.z, leftAgain.pos, 0, "frozen left");
        NTrackedDevicePose rightAgain = JNICore.getPoseByDeviceType(2);
        assertVector(right.pos.x, right.pos.y, right.pos.z, rightAgain.pos, 0, "frozen right");
    }

    private static void assertAxis(float x, float y, NVector2 v, String what) {
        assertNotNull(v, what);
        assertEquals(x, v.x, 0, what + " x");
        assertEquals(y, v.y, 0, what + " y");
    }

    @Test
    void controllerStatesAndBatteryLevels() {
        assertEquals(1 + 2048, states[1].buttons, "press with x dominating to the right");
        assertEquals(5, states[1].touches);
        assertAxis(0.5f, -0.25f, states[1].touchpadAxis, "left touchpad");
        assertEquals(3 + 512, states[2].buttons, "press and grip with y dominating downwards");
        assertEquals(-56, states[2].touches);
        assertAxis(0, -0.5625f, states[2].touchpadAxis, "right touchpad");
        assertEquals(0, states[0].buttons, "the head has no controller state");
        assertAxis(0, 0, states[0].touchpadAxis, "head touchpad");

        assertEquals(3, levels[0], "head");
        assertEquals(1, levels[1], "left");
        assertEquals(3, levels[2], "right");
        assertEquals(2, levels[3], "base station");
        assertEquals(0, levels[4], "no such device");
    }

    @Test
    void theLogShowsStartUpAndOneLinePerFrame() {
        assertEquals(List.of(INIT_START, INIT_END, INTAKE, INTAKE), scenarioLog);
    }

    /**
     * A home press on top of the frozen frame: the callback comes on the calling thread in the
     * first frame more than half a second after the press that armed the timer, while the
     * button is still held (the driver holds it 1.7 s), so it carries 8.
     */
    @Test
    @Timeout(60)
    void homeCallbackAboutHalfASecondAfterAPress() {
        int before = host.calls().size();
        HomeDriver.Result result = HomeDriver.pressUntilCallback(
            host, 1700, 0, (left, n) -> frozenFrame().a5(A5_LEFT_BUTTONS, left));
        assertNull(result.thrown);
        assertEquals(before + 1, host.calls().size());
        UsbCustomTransfer.Call call = host.calls().get(before);
        assertEquals(HomeDriver.HOME, call.value);
        assertSame(Thread.currentThread(), call.thread);
        // The library times the press from inside the press frame, after the driver noted the
        // time; 5 ms cover a slewing wall clock against the monotonic one.
        assertTrue(result.millisSincePress >= 495,
            "callback " + result.millisSincePress + " ms after the press");
        assertTrue(result.millisSincePress < 1500,
            "callback " + result.millisSincePress + " ms after the press");
        assertEquals(List.of(INTAKE), TestSupport.log(), "the callback frame's log");
        assertEquals(HomeDriver.HOME, JNICore.getControllerStatesByDeviceType(1).buttons);
    }
}

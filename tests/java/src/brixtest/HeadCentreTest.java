package brixtest;

import static brixtest.ReportLayout.*;
import static org.junit.jupiter.api.Assertions.assertEquals;

import com.ostrel.bean.JNICore;
import com.ostrel.bean.NTrackedDevicePose;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The head tracking centre as the host sets it, by headset model (setHmdType) or explicitly
 * (setHmdTrackingCenter), seen through the head pose of a frame with a quarter turn about y.
 *
 * <p>That turn takes a centre (x, y, z) to (z, y, -x), which the head decoder subtracts from the
 * scaled position (1.0, 1.85, -0.5): every component of the centre shows in the pose, and each
 * in a different place.
 */
class HeadCentreTest {
    /**
     * The rotation has non-exact float32 components (0.70710677): a few ulps of values below 2 m
     * (ulp(1.85) = 1.2e-7), far below the 2 mm between the closest two presets.
     */
    private static final float ROTATED = 1e-6f;

    @BeforeAll
    static void start() {
        JNICore.initSo();
        JNICore.setConectedStatus(2); // queries open; no prediction thread is needed here
    }

    private static Reports quarterTurnHead() {
        return Reports.accepted()
            .a6Pair(A6_HMD_POS_X, 10000)
            .a6Pair(A6_HMD_POS_Y, 20000)
            .a6Pair(A6_HMD_POS_Z, 5000)
            .a6Pair(A6_HEIGHT_OFFSET, 1500)
            .a6Pair(A6_HMD_Q0, -11585)
            .a6Pair(A6_HMD_Q3, 11585);
    }

    private static void assertCentre(float x, float y, float z, NTrackedDevicePose head) {
        final float half = (float) Math.sqrt(0.5);
        assertEquals(half, head.rot.w, ROTATED, "rotation w");
        assertEquals(half, head.rot.y, ROTATED, "rotation y");
        assertEquals(1.0f - z, head.pos.x, ROTATED, "x, from the centre's z");
        assertEquals(1.85f - y, head.pos.y, ROTATED, "y, from the centre's y");
        assertEquals(-0.5f + x, head.pos.z, ROTATED, "z, from the centre's x");
    }

    private static NTrackedDevicePose headAfterAFrame() {
        quarterTurnHead().send();
        return JNICore.getPoseByDeviceType(0);
    }

    static Stream<Arguments> presets() {
        return Stream.of(Arguments.of(1, 0f, 0.094f, 0.048f), Arguments.of(2, 0f, 0.08f, 0.062f),
            Arguments.of(0, 0f, 0.065f, 0.06f), Arguments.of(3, 0f, 0.065f, 0.06f),
            Arguments.of(-1, 0f, 0.065f, 0.06f), Arguments.of(Integer.MIN_VALUE, 0f, 0.065f, 0.06f),
            Arguments.of(Integer.MAX_VALUE, 0f, 0.065f, 0.06f));
    }

    @ParameterizedTest
    @MethodSource("presets")
    void presetByHeadsetModel(int type, float x, float y, float z) {
        JNICore.setHmdType(type);
        assertCentre(x, y, z, headAfterAFrame());
    }

    static Stream<Arguments> nonFiniteCentres() {
        final float[] values = {Float.NaN, Float.POSITIVE_INFINITY, Float.NEGATIVE_INFINITY};
        final Stream.Builder<Arguments> cases = Stream.builder();
        for (float value : values) {
            cases.add(Arguments.of(value, 0.08f, 0.062f));
            cases.add(Arguments.of(0f, value, 0.062f));
            cases.add(Arguments.of(0f, 0.08f, value));
        }
        return cases.build();
    }

    /**
     * A centre that is not finite in any component is not taken: the head keeps the previous
     * centre, in this frame and the next, instead of turning NaN for good.
     */
    @ParameterizedTest
    @MethodSource("nonFiniteCentres")
    void nonFiniteCentreLeavesThePreviousOne(float x, float y, float z) {
        JNICore.setHmdTrackingCenter(0.01f, 0.02f, 0.03f);
        JNICore.setHmdTrackingCenter(x, y, z);
        assertCentre(0.01f, 0.02f, 0.03f, headAfterAFrame());
        assertCentre(0.01f, 0.02f, 0.03f, headAfterAFrame());
    }

    /** Whichever call came last sets the centre, from the next frame on. */
    @Test
    void explicitCentreOverridesThePresetAndTheLastCallWins() {
        JNICore.setHmdType(1);
        assertCentre(0, 0.094f, 0.048f, headAfterAFrame());

        JNICore.setHmdTrackingCenter(0.01f, 0.02f, 0.03f);
        assertCentre(0, 0.094f, 0.048f, JNICore.getPoseByDeviceType(0)); // no frame yet
        assertCentre(0.01f, 0.02f, 0.03f, headAfterAFrame());

        JNICore.setHmdType(2);
        assertCentre(0, 0.08f, 0.062f, headAfterAFrame());

        JNICore.setHmdTrackingCenter(0, 0, 0);
        assertCentre(0, 0, 0, headAfterAFrame());
    }
}

package brixtest;

import static brixtest.ReportLayout.*;
import static brixtest.TestSupport.BAD_MARKER;
import static brixtest.TestSupport.INTAKE;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import com.ostrel.bean.IntakeDiagnostics;
import com.ostrel.bean.JNICore;
import java.util.Arrays;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** sendDataToJNI against the real VM: odd arrays, untouched caller arrays, the log lines. */
class IntakeTest {
    private static int level = 0;

    @BeforeAll
    static void start() {
        JNICore.initSo();
        JNICore.setConectedStatus(1);
    }

    @BeforeEach
    void freshChannel() {
        JNICore.setChannelKey(0);
        TestSupport.clearLog();
    }

    /** A valid pair whose left battery byte gives the next level in 1, 2, 3, 1, ... */
    private static Reports nextLevelPair() {
        level = level % 3 + 1;
        return Reports.accepted().a5(A5_LEFT_BATTERY, new int[] {0, 20, 40, 80}[level]);
    }

    private static byte[] resized(byte[] report, int length) {
        byte[] out = Arrays.copyOf(report, length);
        for (int i = report.length; i < length; ++i) out[i] = (byte) (i * 7);
        return out;
    }

    private static void sendChecked(byte[] a5, byte[] a6) {
        byte[] a5Before = a5 == null ? null : a5.clone();
        byte[] a6Before = a6 == null ? null : a6.clone();
        JNICore.sendDataToJNI(a5, a6);
        assertArrayEquals(a5Before, a5, "A5 array changed");
        assertArrayEquals(a6Before, a6, "A6 array changed");
    }

    static Stream<Arguments> arrayShapes() {
        return Stream.of(Arguments.of(-1, 64, false), Arguments.of(64, -1, false),
            Arguments.of(-1, -1, false), Arguments.of(63, 64, false), Arguments.of(64, 63, false),
            Arguments.of(0, 0, false), Arguments.of(65, 64, true), Arguments.of(64, 65, true),
            Arguments.of(4096, 4096, true));
    }

    /** Length -1 stands for a null array. Arrays of 64 bytes or more use their first 64. */
    @ParameterizedTest
    @MethodSource("arrayShapes")
    void arraysThatAreNullShortOrLong(int a5Length, int a6Length, boolean decoded) {
        int levelBefore = JNICore.getElectricityByDeviceType(1);
        IntakeDiagnostics before = IntakeDiagnostics.read();
        byte[][] wire = nextLevelPair().wire();
        byte[] a5 = a5Length < 0 ? null : resized(wire[0], a5Length);
        byte[] a6 = a6Length < 0 ? null : resized(wire[1], a6Length);
        sendChecked(a5, a6);
        IntakeDiagnostics after = IntakeDiagnostics.read();
        assertEquals(List.of(INTAKE), TestSupport.log());
        assertEquals(decoded ? 1 : 0, after.decodedMeasured - before.decodedMeasured);
        assertEquals(decoded ? 0 : 1, after.droppedArray - before.droppedArray);
        assertEquals(decoded ? level : levelBefore, JNICore.getElectricityByDeviceType(1));
    }

    @Test
    void callerArraysStayEnciphered() {
        byte[][] valid = nextLevelPair().wire();
        sendChecked(valid[0], valid[1]);
        byte[][] badMarker = nextLevelPair().a6(A6_MARKER, REPORT_MARKER_A5).wire();
        sendChecked(badMarker[0], badMarker[1]);
    }

    @Test
    void logLinesOfEachOutcome() {
        nextLevelPair().send();
        assertEquals(List.of(INTAKE), TestSupport.log());

        TestSupport.clearLog();
        nextLevelPair().a6(A6_MARKER, REPORT_MARKER_A5).send();
        assertEquals(List.of(INTAKE, BAD_MARKER), TestSupport.log());

        TestSupport.clearLog();
        nextLevelPair().a6(A6_VARIANT, 5).send();
        assertEquals(List.of(INTAKE), TestSupport.log());
    }

    @Test
    void channelKeyFiltersFromTheNextFrameOn() {
        final int key = 0x1234;
        IntakeDiagnostics before = IntakeDiagnostics.read();
        JNICore.setChannelKey(key);
        nextLevelPair().a6Pair(A6_CHANNEL_KEY, key).send();
        assertEquals(level, JNICore.getElectricityByDeviceType(1));
        int kept = level;
        nextLevelPair().a6Pair(A6_CHANNEL_KEY, key + 1).send();
        // A foreign channel is dropped before the marker test: no marker line.
        nextLevelPair().a6Pair(A6_CHANNEL_KEY, key + 1).a5(A5_MARKER, 0).send();
        assertEquals(kept, JNICore.getElectricityByDeviceType(1));
        assertEquals(List.of(INTAKE, INTAKE, INTAKE), TestSupport.log());

        JNICore.setChannelKey(0);
        nextLevelPair().a6Pair(A6_CHANNEL_KEY, key + 1).send();
        assertEquals(level, JNICore.getElectricityByDeviceType(1));
        IntakeDiagnostics after = IntakeDiagnostics.read();
        assertEquals(2, after.droppedChannel - before.droppedChannel);
        assertEquals(2, after.decodedMeasured - before.decodedMeasured);
    }
}

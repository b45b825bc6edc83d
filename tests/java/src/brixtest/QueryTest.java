package brixtest;

import static brixtest.ReportLayout.*;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNotSame;

import com.ostrel.bean.JNICore;
import com.ostrel.bean.NControllerState;
import com.ostrel.bean.NQuaternion;
import com.ostrel.bean.NTrackedDevicePose;
import com.ostrel.bean.NVector2;
import com.ostrel.bean.NVector3;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/** The getters and control calls against the real VM. */
class QueryTest {
    @BeforeAll
    static void start() {
        JNICore.initSo();
    }

    /** A frame with a level and input on every device, so that there is something to mask. */
    private static void sendBusyFrame() {
        Reports.accepted()
            .a5(A5_LEFT_BATTERY, 20) // level 1
            .a5(A5_RIGHT_BATTERY, 200) // level 3
            .a6(A6_BASE_BATTERY_OTHER, 50) // level 2 (A6 byte 21 is 3)
            .a6(A6_BASE_BATTERY_V2, 0) // read only when A6 byte 21 is 2
            .buttons(0x81, 1)
            .a5(A5_LEFT_TOUCHES, 0xF0)
            .a5(A5_LEFT_TOUCHPAD_Y, 64)
            .a5(A5_RIGHT_TOUCHES, 5)
            .a5(A5_RIGHT_TOUCHPAD_X, 64)
            .send();
    }

    private static void assertZero(NVector3 v) {
        assertNotNull(v);
        assertEquals(0f, v.x);
        assertEquals(0f, v.y);
        assertEquals(0f, v.z);
    }

    private static void assertZero(NVector2 v) {
        assertNotNull(v);
        assertEquals(0f, v.x);
        assertEquals(0f, v.y);
    }

    @ParameterizedTest
    @ValueSource(ints = {0, 1, 2, 3, 4, 7, -1})
    void whileDisconnectedEveryGetterAnswersZeros(int deviceType) {
        sendBusyFrame();
        JNICore.setConectedStatus(0);
        NTrackedDevicePose pose = JNICore.getPoseByDeviceType(deviceType);
        assertZero(pose.pos);
        assertZero(pose.vecVelocity);
        assertZero(pose.vecAngularVelocity);
        assertNotSame(pose.vecVelocity, pose.vecAngularVelocity);
        NQuaternion rot = pose.rot;
        assertNotNull(rot);
        assertEquals(0f, rot.w, "w is 0, not 1");
        assertEquals(0f, rot.x);
        assertEquals(0f, rot.y);
        assertEquals(0f, rot.z);
        assertEquals(0, pose.status);
        assertFalse(pose.bDeviceIsConnected);
        NControllerState state = JNICore.getControllerStatesByDeviceType(deviceType);
        assertEquals(0, state.buttons);
        assertEquals(0, state.touches);
        assertZero(state.touchpadAxis);
        assertEquals(0, JNICore.getElectricityByDeviceType(deviceType));
    }

    @Test
    void controllerStatesReachJavaAndLeaveTheFurtherAxesAsConstructed() {
        sendBusyFrame();
        JNICore.setConectedStatus(1);
        NControllerState left = JNICore.getControllerStatesByDeviceType(1);
        assertEquals(129, left.buttons, "0x81 is -127, plus 256 for a dominant positive y");
        assertEquals(-16, left.touches);
        assertEquals(0f, left.touchpadAxis.x);
        assertEquals(0.5f, left.touchpadAxis.y);
        NControllerState right = JNICore.getControllerStatesByDeviceType(2);
        assertEquals(2049, right.buttons);
        assertEquals(5, right.touches);
        assertEquals(0.5f, right.touchpadAxis.x);
        assertEquals(0f, right.touchpadAxis.y);
        NVector2[] further = {right.rAxis1, right.rAxis2, right.rAxis3, right.rAxis4};
        for (int i = 0; i < further.length; ++i) {
            assertZero(further[i]);
            assertNotSame(right.touchpadAxis, further[i]);
            for (int j = 0; j < i; ++j) assertNotSame(further[j], further[i]);
        }
        for (int other : new int[] {0, 3, 5}) {
            NControllerState none = JNICore.getControllerStatesByDeviceType(other);
            assertEquals(0, none.buttons);
            assertEquals(0, none.touches);
            assertZero(none.touchpadAxis);
        }
    }

    @Test
    void connectedStatusZeroOneAndTwo() {
        sendBusyFrame();
        int[][] expected = {{0, 0, 0, 0}, {3, 1, 3, 2}, {3, 1, 3, 2}, {0, 0, 0, 0}};
        int[] statuses = {0, 1, 2, 0};
        for (int s = 0; s < statuses.length; ++s) {
            JNICore.setConectedStatus(statuses[s]);
            for (int device = 0; device < 4; ++device) {
                assertEquals(expected[s][device], JNICore.getElectricityByDeviceType(device),
                    "status " + statuses[s] + ", device " + device);
            }
            assertEquals(
                statuses[s] == 0 ? 0 : 2049, JNICore.getControllerStatesByDeviceType(2).buttons);
        }
        JNICore.setConectedStatus(1);
        JNICore.setConectedStatus(1); // a second start is harmless
        assertEquals(1, JNICore.getElectricityByDeviceType(1));
        assertEquals(0, JNICore.getElectricityByDeviceType(7));
    }

    @Test
    void batteryLevelsOfAPairBuiltByteByByte() {
        JNICore.setConectedStatus(1);
        Reports.accepted()
            .a5(A5_LEFT_BATTERY, 33) // level 2
            .a5(A5_RIGHT_BATTERY, 32) // level 1
            .a6(A6_VARIANT, 2)
            .a6(A6_VARIANT + 1, 1)
            .a6(A6_VARIANT + 2, 1) // variant 2 without the derived triple: measured mode
            .a6(A6_BASE_BATTERY_V2, 66) // level 3
            .a6(A6_BASE_BATTERY_OTHER, 1)
            .send();
        assertEquals(3, JNICore.getElectricityByDeviceType(0));
        assertEquals(2, JNICore.getElectricityByDeviceType(1));
        assertEquals(1, JNICore.getElectricityByDeviceType(2));
        assertEquals(3, JNICore.getElectricityByDeviceType(3));
    }

    /** Every call builds fresh objects and releases its own local references. */
    @Test
    void aLongGetterLoop() {
        JNICore.setConectedStatus(1);
        sendBusyFrame();
        NTrackedDevicePose previous = null;
        long buttons = 0;
        for (int i = 0; i < 100_000; ++i) {
            NTrackedDevicePose pose = JNICore.getPoseByDeviceType(i & 3);
            assertNotNull(pose.rot);
            assertNotSame(previous, pose);
            previous = pose;
            buttons += JNICore.getControllerStatesByDeviceType(2).buttons;
        }
        assertEquals(100_000L * 2049, buttons);
        assertEquals(3, JNICore.getElectricityByDeviceType(0));
    }
}

package brixtest;

import static brixtest.ReportLayout.*;
import static com.ostrel.bean.BrixConstants.*;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.ostrel.bean.JNICore;
import com.ostrel.bean.NTrackedDevicePose;
import java.lang.management.ManagementFactory;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.MethodOrderer;
import org.junit.jupiter.api.Order;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestMethodOrder;

/**
 * The input events from Java, against the real VM and the real clock: a render loop that reads
 * them each frame finds every click of a hitch that polling misses, at its frame's stamp, and
 * allocates nothing doing so.
 */
@TestMethodOrder(MethodOrderer.OrderAnnotation.class)
class InputEventsTest {
    private static final int TRIGGER = 1 << INPUT_BIT_TOUCHPAD_PRESS;

    @BeforeAll
    static void start() {
        JNICore.initSo();
        JNICore.setFrameLogEnabled(false);
        JNICore.setConectedStatus(2);
    }

    /** A render loop's reading of the left controller's events, with no object per frame. */
    static final class Loop {
        final long[] buffer = new long[INPUT_READ_LONG_COUNT + 8 * INPUT_EVENT_LONG_COUNT];
        int presses;
        int releases;
        long events;
        long dropped;
        long lastIndex = -1;
        long lastStamp = Long.MIN_VALUE;
        boolean inOrder = true;
        /** Where the events of the trigger went, when a test keeps them. */
        long[] pressStamps;

        Loop() {
            buffer[INPUT_READ_CURSOR] = JNICore.getInputEventCursor(DEVICE_LEFT_CONTROLLER);
            lastIndex = buffer[INPUT_READ_CURSOR] - 1;
        }

        /** One render frame: everything since the last one, in pieces of eight events. */
        void frame() {
            do {
                int n = JNICore.readInputEvents(DEVICE_LEFT_CONTROLLER, buffer);
                dropped += buffer[INPUT_READ_DROPPED];
                events += n;
                for (int k = 0; k < n; ++k) {
                    int at = INPUT_READ_LONG_COUNT + k * INPUT_EVENT_LONG_COUNT;
                    long index = buffer[at + INPUT_EVENT_LONG_INDEX];
                    long stamp = buffer[at + INPUT_EVENT_LONG_STAMP];
                    // Lost events lie before the first one or, when the USB thread lapped the
                    // read, between two: the numbers rise, and the count covers the gaps.
                    if (index <= lastIndex || stamp < lastStamp) inOrder = false;
                    lastIndex = index;
                    lastStamp = stamp;
                    if (buffer[at + INPUT_EVENT_LONG_BIT] != INPUT_BIT_TOUCHPAD_PRESS) continue;
                    if (buffer[at + INPUT_EVENT_LONG_VALUE] == 1) {
                        if (pressStamps != null) pressStamps[presses] = stamp;
                        ++presses;
                    } else {
                        ++releases;
                    }
                }
                if (n > 0 && lastIndex + 1 != buffer[INPUT_READ_CURSOR]) inOrder = false;
            } while (buffer[INPUT_READ_PENDING] > 0);
        }
    }

    /** The left controller charged, its trigger as given; the head tracked at x (report units). */
    private static Reports frame(int buttons, int headX) {
        return Reports.accepted()
            .trackedHead()
            .a6Pair(A6_HMD_POS_X, headX)
            .a5(A5_LEFT_BATTERY, 200)
            .a5(A5_LEFT_BUTTONS, buttons);
    }

    @Test
    @Order(1)
    void everyClickOfAHitchIsFoundAtItsFramesStamp() {
        frame(0, 0).send();
        Loop loop = new Loop();
        loop.pressStamps = new long[10];
        loop.frame();
        // The render thread hangs while the USB thread hands in 20 frames: ten clicks.
        int before = JNICore.getControllerStatesByDeviceType(DEVICE_LEFT_CONTROLLER).buttons;
        List<NTrackedDevicePose> pressHeads = new ArrayList<>();
        for (int click = 0; click < 10; ++click) {
            frame(TRIGGER, 100 * (click + 1)).send();
            pressHeads.add(JNICore.getPoseByDeviceType(DEVICE_HMD));
            frame(0, 100 * (click + 1) + 50).send();
        }
        int after = JNICore.getControllerStatesByDeviceType(DEVICE_LEFT_CONTROLLER).buttons;
        assertEquals(0, before & TRIGGER, "the polls before and after the hitch see no click");
        assertEquals(0, after & TRIGGER);

        loop.frame();
        assertEquals(10, loop.presses);
        assertEquals(10, loop.releases);
        assertEquals(0L, loop.dropped);
        assertTrue(loop.inOrder, "numbers one after another, stamps rising");
        // The pose at each press is the pose of the press's frame: all devices share its stamp.
        float[] out = new float[POSE_FLOAT_COUNT];
        for (int click = 0; click < 10; ++click) {
            int flags = JNICore.getPoseAtTime(DEVICE_HMD, loop.pressStamps[click], out);
            assertEquals(POSE_VALID, flags & (POSE_VALID | POSE_INTERPOLATED | POSE_PREDICTED));
            assertEquals(pressHeads.get(click).pos.x, out[POSE_FLOAT_POS_X], "click " + click);
        }
    }

    @Test
    @Order(2)
    void aReaderThatFallsBehindLearnsWhatItMissedAndTheStateAtTheEnd() {
        frame(0, 0).a5(A5_LEFT_TOUCHPAD_X, 0).a5(A5_LEFT_TOUCHPAD_Y, 0).send();
        Loop loop = new Loop();
        // 300 frames that set and clear all 17 bits: 5,100 events, more than the queue keeps.
        byte[][] all = frame(0xFF, 0).a5(A5_LEFT_TOUCHES, 0xFF).wire();
        byte[][] none = frame(0, 0).a5(A5_LEFT_TOUCHPAD_X, 0).a5(A5_LEFT_TOUCHPAD_Y, 0).wire();
        for (int f = 0; f < 300; ++f) {
            byte[][] w = f % 2 == 0 ? all : none;
            JNICore.sendDataToJNI(w[0], w[1]);
        }
        long start = loop.buffer[INPUT_READ_CURSOR];
        loop.frame();
        long kept = 4095;
        assertEquals(300L * INPUT_BIT_COUNT - kept, loop.dropped);
        assertEquals(kept, loop.events, "the newest events the queue keeps");
        assertEquals(start + 300L * INPUT_BIT_COUNT, loop.buffer[INPUT_READ_CURSOR]);
        assertEquals(0L, loop.buffer[INPUT_READ_STATE], "the last frame cleared every bit");
        assertTrue(loop.inOrder);
    }

    @Test
    @Order(3)
    void anUnusableBufferThrowsAndIsLeftAsItWas() {
        assertThrows(IllegalArgumentException.class,
            () -> JNICore.readInputEvents(DEVICE_LEFT_CONTROLLER, null));
        long[] tooShort = new long[INPUT_READ_LONG_COUNT + INPUT_EVENT_LONG_COUNT - 1];
        tooShort[0] = 3;
        long[] copy = tooShort.clone();
        assertThrows(IllegalArgumentException.class,
            () -> JNICore.readInputEvents(DEVICE_LEFT_CONTROLLER, tooShort));
        assertArrayEquals(copy, tooShort);
        // Not a controller: nothing read, the cursor stays.
        long[] buffer = new long[INPUT_READ_LONG_COUNT + INPUT_EVENT_LONG_COUNT];
        buffer[INPUT_READ_CURSOR] = 5;
        assertEquals(0, JNICore.readInputEvents(DEVICE_HMD, buffer));
        assertEquals(5L, buffer[INPUT_READ_CURSOR]);
        assertEquals(0L, JNICore.getInputEventCursor(DEVICE_BASE_STATION));
    }

    /** A render loop at three frames per USB frame, with a 200 ms hitch every second. */
    @Test
    @Order(4)
    void theRenderLoopAllocatesNothingPerFrame() {
        byte[][] pressed = frame(TRIGGER, 0).wire();
        byte[][] released = frame(0, 0).wire();
        com.sun.management.ThreadMXBean threads =
            (com.sun.management.ThreadMXBean) ManagementFactory.getThreadMXBean();
        Loop loop = new Loop();
        run(loop, pressed, released, 20_000); // warm: compiled before it is measured
        Loop measured = new Loop();
        long empty0 = threads.getCurrentThreadAllocatedBytes();
        long empty1 = threads.getCurrentThreadAllocatedBytes();
        long start = threads.getCurrentThreadAllocatedBytes();
        int clicks = run(measured, pressed, released, 20_000);
        long allocated = threads.getCurrentThreadAllocatedBytes() - start - (empty1 - empty0);
        assertEquals(0L, allocated, "bytes allocated by 20,000 render frames");
        assertEquals(clicks, measured.presses, "every click found");
        assertEquals(clicks, measured.releases);
        assertEquals(0L, measured.dropped);
        assertTrue(measured.inOrder);
    }

    /** USB frames of clicks (pressed, released, ...) and render frames; returns the clicks. */
    private static int run(Loop loop, byte[][] pressed, byte[][] released, int renderFrames) {
        int usbFrame = 0;
        for (int r = 0; r < renderFrames; ++r) {
            // A hitch: 12 USB frames (6 clicks) before this render frame, otherwise one in three.
            int usb = r % 90 == 0 ? 12 : (r % 3 == 0 ? 1 : 0);
            for (int u = 0; u < usb; ++u, ++usbFrame) {
                byte[][] w = usbFrame % 2 == 0 ? pressed : released;
                JNICore.sendDataToJNI(w[0], w[1]);
            }
            loop.frame();
        }
        if (usbFrame % 2 == 1) {
            JNICore.sendDataToJNI(released[0], released[1]);
            ++usbFrame;
            loop.frame();
        }
        return usbFrame / 2;
    }
}

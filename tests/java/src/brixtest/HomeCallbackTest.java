package brixtest;

import static brixtest.ReportLayout.*;
import static brixtest.TestSupport.BAD_MARKER;
import static brixtest.TestSupport.INTAKE;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;

import com.ostrel.bean.IntakeDiagnostics;
import com.ostrel.bean.JNICore;
import com.ostrel.bean.NControllerState;
import com.ostrel.bean.NTrackedDevicePose;
import com.ostrel.usbhost.UsbCustomTransfer;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicReference;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;

/** The home callback out of a real frame, on the reader thread, and what it may do there. */
@Timeout(60)
class HomeCallbackTest {
    private static UsbCustomTransfer host;

    @BeforeAll
    static void start() {
        JNICore.initSo();
        JNICore.setConectedStatus(1);
        host = UsbCustomTransfer.existing();
        assertNotNull(host);
    }

    @AfterEach
    void quiet() {
        host.setOnCallback(null);
    }

    /** A frame whose right touches byte carries the frame number, to tell frames apart. */
    private static Reports numbered(int left, int n) {
        return Reports.accepted().buttons(left, 0).a5(A5_RIGHT_TOUCHES, n % 100);
    }

    @Test
    void deliveredOnTheThreadThatCalledSendDataWithTheHeldValue() throws Exception {
        AtomicReference<HomeDriver.Result> result = new AtomicReference<>();
        Thread reader = new Thread(
            () -> result.set(HomeDriver.pressLeftUntilCallback(host, 1700, 0)), "usb-reader");
        int before = host.calls().size();
        reader.start();
        reader.join();
        assertNotNull(result.get());
        assertNull(result.get().thrown);
        assertEquals(before + 1, host.calls().size());
        UsbCustomTransfer.Call call = host.calls().get(before);
        assertSame(reader, call.thread);
        assertEquals(HomeDriver.HOME, result.get().sentValue);
        assertEquals(HomeDriver.HOME, call.value);
    }

    @Test
    void releasedBeforeTheCallbackCarriesTheValueOfItsFrame() {
        int before = host.calls().size();
        HomeDriver.Result result = HomeDriver.pressLeftUntilCallback(host, 100, 4);
        assertEquals(4, result.sentValue);
        assertEquals(4, host.calls().get(before).value);
    }

    /**
     * Inside the callback the frame's controller states are not yet published; the callback
     * queries, sets and even hands in a pair (dropped for its marker), and the frame in progress
     * still completes with its own reports before that pair is looked at.
     */
    @Test
    void callbackMayQuerySetAndFeedTheLibrary() {
        List<Integer> rightTouchesInside = new ArrayList<>();
        List<Integer> leftButtonsInside = new ArrayList<>();
        host.setOnCallback(value -> {
            for (int device = 0; device < 4; ++device) {
                NTrackedDevicePose pose = JNICore.getPoseByDeviceType(device);
                assertNotNull(pose.rot);
                JNICore.getElectricityByDeviceType(device);
            }
            NControllerState left = JNICore.getControllerStatesByDeviceType(1);
            leftButtonsInside.add(left.buttons);
            rightTouchesInside.add(JNICore.getControllerStatesByDeviceType(2).touches);
            JNICore.setHmdType(2);
            JNICore.setChannelKey(0);
            JNICore.setConectedStatus(1);
            Reports.accepted().a6(A6_MARKER, REPORT_MARKER_A5).send();
        });
        IntakeDiagnostics before = IntakeDiagnostics.read();
        HomeDriver.Result result =
            HomeDriver.pressUntilCallback(host, 1700, 0, HomeCallbackTest::numbered);
        IntakeDiagnostics after = IntakeDiagnostics.read();

        assertEquals(List.of(HomeDriver.HOME), leftButtonsInside, "the previous frame's state");
        assertEquals(List.of((result.frame - 1) % 100), rightTouchesInside);
        assertEquals(result.frame % 100, JNICore.getControllerStatesByDeviceType(2).touches);
        assertEquals(List.of(INTAKE, INTAKE, BAD_MARKER), TestSupport.log());
        assertEquals(1, after.deferred - before.deferred);
        assertEquals(1, after.droppedMarker - before.droppedMarker);
    }

    @Test
    void aPairHandedInFromTheCallbackIsDecodedAfterTheFrame() {
        host.setOnCallback(value -> Reports.accepted().a5(A5_RIGHT_TOUCHES, -5).send());
        IntakeDiagnostics before = IntakeDiagnostics.read();
        HomeDriver.Result result =
            HomeDriver.pressUntilCallback(host, 1700, 0, HomeCallbackTest::numbered);
        IntakeDiagnostics after = IntakeDiagnostics.read();
        assertNull(result.thrown);
        assertEquals(-5, JNICore.getControllerStatesByDeviceType(2).touches);
        assertEquals(1, after.deferred - before.deferred);
        assertEquals(0, after.droppedDeferred - before.droppedDeferred);
        assertEquals(List.of(INTAKE, INTAKE), TestSupport.log());
    }

    /**
     * A callback that has another thread hand in a pair and joins it (with a time limit): that
     * call returns while the frame is still in progress, and its pair is decoded right after
     * the frame, the frame's own right controller first.
     */
    @Test
    void aPairFromAThreadTheCallbackJoinsIsDecodedRightAfterTheFrame() {
        List<Boolean> returnedInTime = new ArrayList<>();
        List<Integer> rightTouchesAfterJoin = new ArrayList<>();
        host.setOnCallback(value -> {
            Thread sender = new Thread(
                () -> Reports.accepted().a5(A5_RIGHT_TOUCHES, -7).send(), "other-sender");
            sender.start();
            try {
                sender.join(TimeUnit.SECONDS.toMillis(10));
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
            returnedInTime.add(!sender.isAlive());
            rightTouchesAfterJoin.add(JNICore.getControllerStatesByDeviceType(2).touches);
        });
        IntakeDiagnostics before = IntakeDiagnostics.read();
        HomeDriver.Result result =
            HomeDriver.pressUntilCallback(host, 1700, 0, HomeCallbackTest::numbered);
        IntakeDiagnostics after = IntakeDiagnostics.read();

        assertNull(result.thrown);
        assertEquals(List.of(true), returnedInTime, "the other thread waited for the frame");
        assertEquals(List.of((result.frame - 1) % 100), rightTouchesAfterJoin);
        assertEquals(-7, JNICore.getControllerStatesByDeviceType(2).touches);
        assertEquals(0, after.deferred - before.deferred);
        assertEquals(0, after.droppedDeferred - before.droppedDeferred);
        assertEquals(List.of(INTAKE, INTAKE), TestSupport.log());
    }
}

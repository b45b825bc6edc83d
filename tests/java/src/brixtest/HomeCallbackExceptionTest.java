package brixtest;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertInstanceOf;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.ostrel.bean.JNICore;
import com.ostrel.usbhost.UsbCustomTransfer;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;

/**
 * A callback that throws: the exception reaches the caller of sendDataToJNI, and the other
 * controller's callback due in the same frame makes no JNI call while it is pending (the
 * checked JNI of this run would report one). A fresh process, so that both timers start alike.
 */
class HomeCallbackExceptionTest {
    @Test
    @Timeout(60)
    void thrownCallbackReachesTheCallerAndSilencesTheRestOfTheFrame() {
        JNICore.initSo();
        JNICore.setConectedStatus(1);
        UsbCustomTransfer host = UsbCustomTransfer.existing();
        host.setOnCallback(value -> { throw new IllegalStateException("host callback failed"); });
        HomeDriver.Result result = HomeDriver.pressUntilCallback(
            host, 1700, 0, (buttons, n) -> Reports.accepted().buttons(buttons, buttons));
        assertInstanceOf(IllegalStateException.class, result.thrown);
        assertEquals(1, host.calls().size(), "the right controller's callback stayed silent");
        // The rest of the frame was still decoded and published.
        assertEquals(8, JNICore.getControllerStatesByDeviceType(2).buttons);

        host.setOnCallback(null);
        Reports.accepted().send();
        HomeDriver.Result next = HomeDriver.pressUntilCallback(
            host, 1700, 0, (buttons, n) -> Reports.accepted().buttons(buttons, buttons));
        assertNull(next.thrown);
        assertTrue(host.calls().size() >= 2);
    }
}

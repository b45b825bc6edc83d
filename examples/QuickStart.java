package example;

import com.ostrel.bean.JNICore;
import com.ostrel.bean.NControllerState;
import com.ostrel.bean.NTrackedDevicePose;

/**
 * libBrixCore from an app, the steps of quick_start.c: load, connect, hand in report pairs,
 * query. The app also provides com.ostrel.usbhost.UsbCustomTransfer (see docs/android.md).
 */
public final class QuickStart {
    private QuickStart() {}

    /** Load and start up: once, on the start-up thread, before any other call. */
    public static void start() {
        JNICore.initSo(); // the first use of JNICore loads libBrixCore.so
        JNICore.setHmdType(1); // the headset model's tracking centre
    }

    /** Connect, when the kit is attached: opens the queries, starts the prediction thread. */
    public static void connect() {
        JNICore.setConectedStatus(1);
    }

    /** Feed, on the USB reader thread: each pair read from the kit, in order, one at a time. */
    public static void onPair(byte[] a5, byte[] a6) {
        JNICore.sendDataToJNI(a5, a6);
    }

    /** Query, on the render thread, every frame: each getter answers fresh objects. */
    public static String render() {
        NTrackedDevicePose head = JNICore.getPoseByDeviceType(0);
        NControllerState left = JNICore.getControllerStatesByDeviceType(1);
        int leftLevel = JNICore.getElectricityByDeviceType(1);
        return "libBrixCore " + JNICore.version() + ": head at " + head.pos + " m, left buttons "
            + left.buttons + ", left battery " + leftLevel + " of 3";
    }

    /** Disconnect, when the kit goes away: the queries answer zeros again. */
    public static void disconnect() {
        JNICore.setConectedStatus(0);
    }
}

package shrinkapp;

import brixtest.HomeHook;
import com.ostrel.bean.BrixConstants;
import com.ostrel.bean.JNICore;
import com.ostrel.bean.NControllerState;
import com.ostrel.bean.NTrackedDevicePose;
import com.ostrel.capture.ReportCapture;
import com.ostrel.reader.ReportReader;
import com.ostrel.reader.ReportSource;
import com.ostrel.usbhost.UsbCustomTransfer;
import java.io.ByteArrayOutputStream;
import java.io.FileInputStream;
import java.io.IOException;

/**
 * A small app as a shrinker sees it: its entry point is all it keeps of its own. It starts the
 * library, reads one frame from a file through the reader into a capture, queries every kind of
 * getter and ends with a home callback. Exits 0 after its last check, 1 at the first that fails
 * (an exception out of the library's classes fails it too).
 *
 * <p>{@code java shrinkapp.ShrinkApp <file with the A5 and the A6 report of one frame>}
 */
public final class ShrinkApp {
    private ShrinkApp() {}

    private static void check(boolean ok, String what) {
        if (!ok) {
            System.out.println("shrunk app: FAILED: " + what);
            System.exit(1);
        }
        System.out.println("shrunk app: " + what);
    }

    public static void main(String[] args) throws IOException {
        JNICore.initSo();
        check(UsbCustomTransfer.obtained(), "initSo obtained the host object");

        ByteArrayOutputStream file = new ByteArrayOutputStream();
        ReportCapture capture = new ReportCapture(file, 0);
        final FileInputStream in = new FileInputStream(args[0]);
        ReportReader reader =
                new ReportReader(
                        new ReportSource() {
                            @Override
                            public int read(byte[] buffer) throws IOException {
                                return in.read(buffer);
                            }
                        },
                        capture);
        reader.run(); // on this thread: the file's end ends it
        in.close();
        capture.close();
        check(reader.pairs() == 1 && capture.recordedCount() == 1,
                "the reader paired and recorded the frame");

        JNICore.setConectedStatus(1); // the reader disconnected at the file's end
        NTrackedDevicePose head = JNICore.getPoseByDeviceType(BrixConstants.DEVICE_HMD);
        check(head != null && head.pos != null && head.rot != null && head.vecVelocity != null
                        && head.vecAngularVelocity != null && head.bDeviceIsConnected
                        && head.pos.y > 1f,
                "the head pose is filled");
        NControllerState left =
                JNICore.getControllerStatesByDeviceType(BrixConstants.DEVICE_LEFT_CONTROLLER);
        check(left != null && left.touchpadAxis != null, "the controller state is filled");
        check(JNICore.getElectricityByDeviceType(BrixConstants.DEVICE_LEFT_CONTROLLER) == 3,
                "the left battery level is 3");
        float[] pose = new float[BrixConstants.POSE_FLOAT_COUNT];
        int flags = JNICore.getPoseAtTime(BrixConstants.DEVICE_HMD, System.nanoTime(), pose);
        check((flags & BrixConstants.POSE_VALID) != 0 && pose[BrixConstants.POSE_FLOAT_POS_Y] > 1f,
                "getPoseAtTime answers the head");

        HomeHook.callVRHome(7);
        check(UsbCustomTransfer.lastHome() == 7, "the home callback reached vrHomeCallBack");
        JNICore.setConectedStatus(0);
        System.out.println("shrunk app: every check passed");
    }
}

package example;

import android.app.PendingIntent;
import android.content.BroadcastReceiver;
import android.content.Context;
import android.content.Intent;
import android.content.IntentFilter;
import android.hardware.usb.UsbConstants;
import android.hardware.usb.UsbDevice;
import android.hardware.usb.UsbEndpoint;
import android.hardware.usb.UsbInterface;
import android.hardware.usb.UsbManager;
import android.os.Build;
import com.ostrel.capture.ReportCapture;
import com.ostrel.reader.ReportReader;

/**
 * The kit's attach, permission and detach, around a ReportReader (docs/android.md, "Reading the
 * kit over USB"): finds the kit by its ids, asks the user's permission unless the app has it,
 * and reads while the kit is attached. Call {@link #resume()} from the activity's onResume and
 * {@link #pause()} from its onPause; both, and the receiver, run on the UI thread. Compiled and
 * run here only against the test tree's own stand-ins: never built against Android nor run on a
 * phone.
 *
 * <p>The kit's vendor and product ids, its interface and its IN endpoint's address are the
 * kit-specific facts (the checklist in docs/android.md); the same ids go in
 * res/xml/device_filter.xml (examples/device_filter.xml).
 */
public final class UsbKitAttach {
    /** The app's own action for the permission answer: keep it unique to the app. */
    public static final String ACTION_USB_PERMISSION = "example.USB_PERMISSION";

    private final Context context;
    private final UsbManager usb;
    private final int vendorId;
    private final int productId;
    private final int interfaceIndex;
    private final int endpointAddress;
    private final ReportCapture capture;
    private UsbKitSource source;
    private ReportReader reader;
    private boolean registered;

    private final BroadcastReceiver receiver =
            new BroadcastReceiver() {
                @Override
                public void onReceive(Context c, Intent intent) {
                    take(intent);
                }
            };

    /** For the kit of these ids; records every pair into {@code capture} unless it is null. */
    public UsbKitAttach(Context context, UsbManager usb, int vendorId, int productId,
            int interfaceIndex, int endpointAddress, ReportCapture capture) {
        this.context = context;
        this.usb = usb;
        this.vendorId = vendorId;
        this.productId = productId;
        this.interfaceIndex = interfaceIndex;
        this.endpointAddress = endpointAddress;
        this.capture = capture;
    }

    /**
     * The flags of the permission's PendingIntent at an API level: from API 31 one must be
     * given, and it must be FLAG_MUTABLE, since the platform adds the device and the answer to
     * the intent as extras; below 31 a PendingIntent is mutable without a flag.
     */
    public static int permissionIntentFlags(int apiLevel) {
        return apiLevel >= Build.VERSION_CODES.S ? PendingIntent.FLAG_MUTABLE : 0;
    }

    /** Registers the receivers and connects to a kit already attached, asking first if need be. */
    public void resume() {
        IntentFilter filter = new IntentFilter();
        filter.addAction(ACTION_USB_PERMISSION);
        filter.addAction(UsbManager.ACTION_USB_DEVICE_ATTACHED);
        filter.addAction(UsbManager.ACTION_USB_DEVICE_DETACHED);
        if (Build.VERSION.SDK_INT >= Build.VERSION_CODES.TIRAMISU) {
            // From API 33 a receiver registered at run time says whether other apps may reach
            // it; the permission answer comes from the app's own PendingIntent and the attach
            // and detach from the system, so no other app needs to.
            context.registerReceiver(receiver, filter, Context.RECEIVER_NOT_EXPORTED);
        } else {
            context.registerReceiver(receiver, filter);
        }
        registered = true;
        for (UsbDevice device : usb.getDeviceList().values()) {
            if (isKit(device)) {
                connectOrAsk(device);
                break;
            }
        }
    }

    /** Stops the reading (the library disconnects) and unregisters the receivers. */
    public void pause() {
        disconnect();
        if (registered) context.unregisterReceiver(receiver);
        registered = false;
    }

    /** Whether a reader is running on the kit. */
    public boolean isReading() {
        return reader != null && reader.isRunning();
    }

    /** The running reader, or null (for its counters). */
    public ReportReader reader() {
        return reader;
    }

    private void take(Intent intent) {
        UsbDevice device = intent.getParcelableExtra(UsbManager.EXTRA_DEVICE);
        if (device == null || !isKit(device)) return;
        String action = intent.getAction();
        if (ACTION_USB_PERMISSION.equals(action)) {
            // Denied: nothing opens; the app tells the user and asks again on a later attach.
            if (intent.getBooleanExtra(UsbManager.EXTRA_PERMISSION_GRANTED, false)) {
                connect(device);
            }
        } else if (UsbManager.ACTION_USB_DEVICE_ATTACHED.equals(action)) {
            connectOrAsk(device);
        } else if (UsbManager.ACTION_USB_DEVICE_DETACHED.equals(action)) {
            if (source != null) source.onDetached();
            disconnect();
        }
    }

    private boolean isKit(UsbDevice device) {
        return device.getVendorId() == vendorId && device.getProductId() == productId;
    }

    private void connectOrAsk(UsbDevice device) {
        if (usb.hasPermission(device)) {
            connect(device);
            return;
        }
        // An explicit intent (the app's own package): from API 34 a mutable PendingIntent of an
        // implicit intent is refused.
        Intent answer = new Intent(ACTION_USB_PERMISSION).setPackage(context.getPackageName());
        usb.requestPermission(device, PendingIntent.getBroadcast(context, 0, answer,
                permissionIntentFlags(Build.VERSION.SDK_INT)));
    }

    private void connect(UsbDevice device) {
        if (reader != null) return; // one reader per kit
        if (interfaceIndex >= device.getInterfaceCount()) return;
        UsbInterface intf = device.getInterface(interfaceIndex);
        UsbEndpoint in = null;
        for (int i = 0; i < intf.getEndpointCount(); ++i) {
            if (intf.getEndpoint(i).getAddress() == endpointAddress) in = intf.getEndpoint(i);
        }
        if (in == null || in.getDirection() != UsbConstants.USB_DIR_IN) return;
        try {
            source = new UsbKitSource(usb, device, intf, in);
        } catch (IllegalStateException e) {
            return; // not opened (gone again, or no permission after all): a later attach retries
        }
        reader = new ReportReader(source, capture);
        reader.start();
    }

    private void disconnect() {
        if (reader == null) return;
        try {
            // At most a transfer's timeout and a pause: the read in progress ends first.
            reader.stop();
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
        source.close();
        reader = null;
        source = null;
    }
}

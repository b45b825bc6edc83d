package android.hardware.usb;

/** Stand-in for the platform's USB service: opens a device; a test overrides it. */
public class UsbManager {
    public UsbDeviceConnection openDevice(UsbDevice device) { return null; }
}

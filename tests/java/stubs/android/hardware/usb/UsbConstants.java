package android.hardware.usb;

/** Stand-in for the platform's USB constants: the values of the USB standard it names. */
public final class UsbConstants {
    public static final int USB_ENDPOINT_DIR_MASK = 0x80;
    public static final int USB_DIR_IN = 0x80;
    public static final int USB_ENDPOINT_XFER_BULK = 2;
    public static final int USB_ENDPOINT_XFER_INT = 3;

    private UsbConstants() {}
}

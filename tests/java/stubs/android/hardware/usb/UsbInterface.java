package android.hardware.usb;

/** Stand-in for the platform's USB interface: only its type matters here. */
public class UsbInterface {}

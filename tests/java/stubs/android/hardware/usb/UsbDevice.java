package android.hardware.usb;

/** Stand-in for the platform's attached USB device: only its type matters here. */
public class UsbDevice {}

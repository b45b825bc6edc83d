package android.hardware.usb;

/** Stand-in for the platform's USB endpoint: only its type matters here. */
public class UsbEndpoint {}

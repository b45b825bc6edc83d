package com.ostrel.usbhost;

import android.content.Context;

/** The shrunk app's host class, as small as an app's: it remembers the last home callback. */
public final class UsbCustomTransfer {
    private static UsbCustomTransfer instance;
    private volatile int lastHome = -1;

    private UsbCustomTransfer() {}

    public static synchronized UsbCustomTransfer getInstance(Context context) {
        if (instance == null) instance = new UsbCustomTransfer();
        return instance;
    }

    /** The object getInstance handed out, or null before initSo asked for it. */
    static synchronized UsbCustomTransfer existing() {
        return instance;
    }

    public void vrHomeCallBack(int value) {
        lastHome = value;
    }

    /** The value of the last home callback, -1 before the first. */
    public static int lastHome() {
        UsbCustomTransfer host = existing();
        return host == null ? -1 : host.lastHome;
    }

    /** Whether initSo has obtained the host object. */
    public static boolean obtained() {
        return existing() != null;
    }
}

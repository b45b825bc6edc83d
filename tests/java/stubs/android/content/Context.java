package android.content;

/**
 * Stand-in for the platform's context type: its name matters to the library; the calls an app's
 * USB code makes do nothing here, and a test overrides them.
 */
public abstract class Context {
    public static final int RECEIVER_EXPORTED = 0x2;
    public static final int RECEIVER_NOT_EXPORTED = 0x4;

    public String getPackageName() { return "app"; }

    public Intent registerReceiver(BroadcastReceiver receiver, IntentFilter filter) { return null; }

    public Intent registerReceiver(BroadcastReceiver receiver, IntentFilter filter, int flags) {
        return null;
    }

    public void unregisterReceiver(BroadcastReceiver receiver) {}
}

package android.content;

/** Stand-in for the platform's broadcast receiver. */
public abstract class BroadcastReceiver {
    public abstract void onReceive(Context context, Intent intent);
}

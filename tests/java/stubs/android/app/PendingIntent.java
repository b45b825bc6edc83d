package android.app;

import android.content.Context;
import android.content.Intent;

/** Stand-in for the platform's pending intent: what it was made of, for a test to look at. */
public final class PendingIntent {
    public static final int FLAG_IMMUTABLE = 0x04000000;
    public static final int FLAG_MUTABLE = 0x02000000;

    private final Intent intent;
    private final int flags;

    private PendingIntent(Intent intent, int flags) {
        this.intent = intent;
        this.flags = flags;
    }

    public static PendingIntent getBroadcast(Context context, int code, Intent intent, int flags) {
        return new PendingIntent(intent, flags);
    }

    /** The intent it was made of (not a platform call). */
    public Intent intent() { return intent; }

    /** The flags it was made with (not a platform call). */
    public int flags() { return flags; }
}

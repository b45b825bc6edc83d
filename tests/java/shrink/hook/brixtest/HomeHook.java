package brixtest;

/**
 * The home gesture's last step for the shrunk app: the library's exported home callback entry,
 * called directly, so that the run needs no half-second presses. It comes from the test-only
 * library and is on the shrinker's library path, not in the app: the shrinker leaves it alone.
 */
public final class HomeHook {
    static {
        System.loadLibrary("BrixTestSupport");
    }

    private HomeHook() {}

    public static native void callVRHome(int value);
}

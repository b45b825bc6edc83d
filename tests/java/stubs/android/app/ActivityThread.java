package android.app;

/** Stand-in for the platform's activity thread: one per process, holding its application. */
public final class ActivityThread {
    private static final ActivityThread CURRENT = new ActivityThread();
    private final Application application = new Application();

    private ActivityThread() {}

    public static ActivityThread currentActivityThread() { return CURRENT; }

    public Application getApplication() { return application; }
}

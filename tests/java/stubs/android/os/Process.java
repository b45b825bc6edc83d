package android.os;

/** Stand-in for the platform's process calls: remembers the last thread priority set, by thread. */
public final class Process {
    public static final int THREAD_PRIORITY_URGENT_DISPLAY = -8;

    private static volatile Thread lastThread;
    private static volatile int lastPriority;

    private Process() {}

    public static void setThreadPriority(int priority) {
        lastPriority = priority;
        lastThread = Thread.currentThread();
    }

    /** The thread of the last setThreadPriority call, or null (not a platform call). */
    public static Thread lastThread() { return lastThread; }

    /** The priority of the last setThreadPriority call (not a platform call). */
    public static int lastPriority() { return lastPriority; }
}

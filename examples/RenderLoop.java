package example;

import static com.ostrel.bean.BrixConstants.POSE_FLOAT_COUNT;
import static com.ostrel.bean.BrixConstants.POSE_HELD;
import static com.ostrel.bean.BrixConstants.POSE_STALE;
import static com.ostrel.bean.BrixConstants.POSE_VALID;

import com.ostrel.bean.JNICore;

/**
 * The render thread's side of an app: at every frame (90 a second), every device's pose for the
 * moment the frame will be shown, into arrays made once, so that a frame allocates nothing. A
 * device that is STALE (nothing new for a while) or HELD (tracking lost) fades to a dim outline,
 * one that is not answered at all (disconnected, never seen) fades out. The same loop in Kotlin
 * is RenderLoop.kt; docs/android.md says where an app's frame time comes from.
 */
public final class RenderLoop {
    /** 90 frames a second. */
    public static final long FRAME_NANOS = 1_000_000_000L / 90;
    /** From the frame's start to its light leaving the panel; the app measures its own. */
    public static final long LATENCY_NANOS = 30_000_000L;
    /** How visible a device shown as lost stays. */
    public static final float DIM = 0.25f;
    /** The share of the way to its target a device's visibility goes in one frame. */
    public static final float FADE_STEP = 0.2f;
    /** Every device number: the HMD, the left and right controllers, the base station. */
    public static final int DEVICES = 4;

    private final float[][] poses = new float[DEVICES][POSE_FLOAT_COUNT];
    private final int[] flags = new int[DEVICES];
    private final float[] visibility = new float[DEVICES];

    /** One frame now, on System.nanoTime()'s clock. */
    public void frame() {
        frame(System.nanoTime());
    }

    /**
     * One frame started at {@code frameTimeNanos} on System.nanoTime()'s clock (Choreographer's
     * frameTimeNanos is on it).
     */
    public void frame(long frameTimeNanos) {
        final long displayNanos = frameTimeNanos + LATENCY_NANOS;
        for (int device = 0; device < DEVICES; ++device) {
            final int f = JNICore.getPoseAtTime(device, displayNanos, poses[device]);
            flags[device] = f;
            final float target =
                    (f & POSE_VALID) == 0 ? 0f : (f & (POSE_STALE | POSE_HELD)) != 0 ? DIM : 1f;
            visibility[device] += (target - visibility[device]) * FADE_STEP;
            // The app draws the device here from poses[device] with visibility[device].
        }
    }

    /** The flags of the device's last answer. */
    public int flags(int device) {
        return flags[device];
    }

    /** How visible the device is drawn, 0 to 1. */
    public float visibility(int device) {
        return visibility[device];
    }

    /** The device's last pose (the array of getPoseAtTime, kept by the loop: read it only). */
    public float[] pose(int device) {
        return poses[device];
    }
}

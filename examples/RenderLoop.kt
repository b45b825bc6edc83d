package example.kt

import com.ostrel.bean.BrixConstants.POSE_FLOAT_COUNT
import com.ostrel.bean.BrixConstants.POSE_HELD
import com.ostrel.bean.BrixConstants.POSE_STALE
import com.ostrel.bean.BrixConstants.POSE_VALID
import com.ostrel.bean.JNICore

/**
 * examples/RenderLoop.java in Kotlin, line for line: every device's pose for the moment the
 * frame will be shown, into arrays made once; a STALE or HELD device fades to a dim outline, one
 * that is not answered fades out. `0 until DEVICES` compiles to a plain counted loop, so a frame
 * allocates nothing here either.
 */
class RenderLoop {
    private val poses = Array(DEVICES) { FloatArray(POSE_FLOAT_COUNT) }
    private val flags = IntArray(DEVICES)
    private val visibility = FloatArray(DEVICES)

    /** One frame started at [frameTimeNanos] on System.nanoTime()'s clock. */
    fun frame(frameTimeNanos: Long = System.nanoTime()) {
        val displayNanos = frameTimeNanos + LATENCY_NANOS
        for (device in 0 until DEVICES) {
            val f = JNICore.getPoseAtTime(device, displayNanos, poses[device])
            flags[device] = f
            val target = when {
                (f and POSE_VALID) == 0 -> 0f
                (f and (POSE_STALE or POSE_HELD)) != 0 -> DIM
                else -> 1f
            }
            visibility[device] += (target - visibility[device]) * FADE_STEP
            // The app draws the device here from poses[device] with visibility[device].
        }
    }

    fun flags(device: Int): Int = flags[device]

    fun visibility(device: Int): Float = visibility[device]

    fun pose(device: Int): FloatArray = poses[device]

    companion object {
        const val FRAME_NANOS = 1_000_000_000L / 90
        const val LATENCY_NANOS = 30_000_000L
        const val DIM = 0.25f
        const val FADE_STEP = 0.2f
        const val DEVICES = 4
    }
}

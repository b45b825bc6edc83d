package com.ostrel.demo;

import com.ostrel.bean.IntakeDiagnostics;
import com.ostrel.bean.NControllerState;
import com.ostrel.bean.NTrackedDevicePose;
import java.util.ArrayList;
import java.util.List;

/** What the two host threads saw, kept for the CSV files, the check and the summary. */
final class Observations {
    static final int HMD = 0;
    static final int LEFT = 1;
    static final int RIGHT = 2;
    static final int BASE = 3;

    /** One pair as the reader handed it in, and the state the getters answered right after. */
    static final class Frame {
        int index;
        long tMicros; // from the first pair handed in
        long lateMicros; // behind its place in the input's timeline (paced runs)
        String outcome;
        NTrackedDevicePose hmd;
        NTrackedDevicePose base;
        NControllerState left;
        NControllerState right;
        final int[] battery = new int[4];
    }

    /** How far ahead the render thread asks for the pose at its display time. */
    static final long DISPLAY_LATENCY_NANOS = 20_000_000L;

    /** One poll of the render thread: every device, as an app reads them before drawing. */
    static final class Poll {
        long tMicros;
        long lateMicros;
        final NTrackedDevicePose[] pose = new NTrackedDevicePose[4];
        /** getPoseAtTime(d, nanoTime + DISPLAY_LATENCY_NANOS): flags and position per device. */
        final int[] displayFlags = new int[4];
        final float[][] displayPos = new float[4][3];
        NControllerState left;
        NControllerState right;
        final int[] battery = new int[4];
    }

    final List<Frame> frames = new ArrayList<>();
    final List<Poll> polls = new ArrayList<>();
    /** Presses of the left trigger that the render thread read as input events. */
    int eventClicks;
    /** The render thread's hitch, microseconds into the input; -1 for none. */
    long hitchAtMicros = -1;
    long hitchForMicros;
    /** When the channel key was set, from the first pair; -1 if it never was. */
    long channelKeyMicros = -1;
    IntakeDiagnostics intakeBefore;
    IntakeDiagnostics intakeAfter;
    long baseMicros; // wall clock of the first pair handed in
    long playedMicros; // from the first pair handed in to the last one

    /** The outcome of one pair, from the counters around it (names as in brix-replay's CSV). */
    static String outcome(IntakeDiagnostics before, IntakeDiagnostics after) {
        if (after.decodedMeasured > before.decodedMeasured)
            return "measured";
        if (after.decodedDerived > before.decodedDerived)
            return "derived";
        if (after.droppedChannel > before.droppedChannel)
            return "dropped-channel";
        if (after.droppedMarker > before.droppedMarker)
            return "dropped-marker";
        if (after.droppedVariant > before.droppedVariant)
            return "dropped-variant";
        return "dropped-array";
    }

    static boolean decoded(String outcome) {
        return outcome.equals("measured") || outcome.equals("derived");
    }
}

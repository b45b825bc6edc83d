package brixtest;

/**
 * The prediction thread's arithmetic, step by step, to tell how many 3 ms steps produced a
 * predicted pose read through the getters.
 *
 * <p>Both controllers are taken over in the first iteration (their published poses were in the
 * store before the thread started) and never move again; each iteration steps the left side,
 * then the right one. The three velocity filters are shared by the two sides, so the right
 * side's numbers depend on how the steps interleaved: {@link #match} replays the interleaving
 * that a freeze frame can leave (the left side published untracked first, then the right one).
 *
 * <p>Every operation is float32 or float64 as the thread does it, in the same order, so on IEEE
 * hardware the replay agrees with the thread to the last bit; the matching tolerance only keeps
 * the test from depending on that.
 */
final class PredictionModel {
    private static final float STEP_TIME = 0.003f;
    private static final float DISPLACEMENT_FACTOR = 6f;
    private static final float ADVANCE_FACTOR = 10f;
    private static final double PROCESS_NOISE = 2.0;
    private static final double MEASUREMENT_NOISE = 3.0;

    /** Step counts of the two sides that reproduce a pair of predicted positions. */
    static final class Steps {
        final int left;
        final int right;

        Steps(int left, int right) {
            this.left = left;
            this.right = right;
        }

        @Override
        public String toString() {
            return "left " + left + " steps, right " + right + " steps";
        }
    }

    private static final class Side {
        final float[] pos;
        final float[] vel = new float[3];
        final float[] last = new float[3];
        boolean takenOver;

        Side(float[] published) { pos = published.clone(); }
    }

    private final double[] estimate = new double[3];
    private final double[] variance = new double[3];

    private double kalman(int axis, double measurement) {
        double p = variance[axis] + PROCESS_NOISE;
        double k = p / (MEASUREMENT_NOISE + p);
        double e = (measurement - estimate[axis]) * k + estimate[axis];
        estimate[axis] = e;
        variance[axis] = p * (1.0 - k);
        return e;
    }

    /** One step of one side; the first one takes the published position over. */
    private void step(Side side) {
        if (!side.takenOver) {
            side.takenOver = true;
            for (int a = 0; a < 3; ++a) {
                side.vel[a] = (side.pos[a] - side.last[a]) * DISPLACEMENT_FACTOR;
                side.last[a] = side.pos[a];
            }
        }
        for (int a = 0; a < 3; ++a) side.vel[a] = (float) kalman(a, side.vel[a]);
        for (int a = 0; a < 3; ++a)
            side.pos[a] = side.pos[a] + (side.vel[a] * ADVANCE_FACTOR) * STEP_TIME;
    }

    private static boolean near(float[] a, float[] b, float tolerance) {
        for (int i = 0; i < 3; ++i) {
            if (!(Math.abs(a[i] - b[i]) <= tolerance))
                return false;
        }
        return true;
    }

    /**
     * The step counts (at least one each, at most maxSteps) after which the thread, starting
     * from the published positions, gives the positions read; null when none does. The left
     * side stopped after its step n; its freeze was published before the right one's, so the
     * right side stopped after at least n - 1 steps.
     */
    static Steps match(float[] publishedLeft, float[] publishedRight, float[] readLeft,
        float[] readRight, int maxSteps, float tolerance) {
        PredictionModel model = new PredictionModel();
        Side left = new Side(publishedLeft);
        Side right = new Side(publishedRight);
        int leftSteps = 0;
        while (leftSteps < maxSteps) {
            model.step(left);
            ++leftSteps;
            if (near(left.pos, readLeft, tolerance))
                break;
            model.step(right);
        }
        if (leftSteps == maxSteps && !near(left.pos, readLeft, tolerance))
            return null;
        // The right side has made leftSteps - 1 steps; from here on it steps alone.
        for (int rightSteps = leftSteps - 1; rightSteps <= maxSteps; ++rightSteps) {
            if (rightSteps >= 1 && near(right.pos, readRight, tolerance))
                return new Steps(leftSteps, rightSteps);
            model.step(right);
        }
        return null;
    }
}

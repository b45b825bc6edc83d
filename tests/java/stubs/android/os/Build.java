package android.os;

/** Stand-in for the platform's build facts: the API level, which a test sets (final on a phone). */
public final class Build {
    private Build() {}

    public static final class VERSION {
        public static int SDK_INT = 21;

        private VERSION() {}
    }

    public static final class VERSION_CODES {
        public static final int S = 31;
        public static final int TIRAMISU = 33;
        public static final int UPSIDE_DOWN_CAKE = 34;

        private VERSION_CODES() {}
    }
}

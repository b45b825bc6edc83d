package com.ostrel.bean;

/** The intake counters of {@link JNICore#getIntakeDiagnostics()}, by name. */
public final class IntakeDiagnostics {
    public final long received;
    public final long decodedMeasured;
    public final long decodedDerived;
    public final long droppedArray;
    public final long droppedChannel;
    public final long droppedMarker;
    public final long droppedVariant;
    public final long deferred;
    public final long droppedDeferred;

    public IntakeDiagnostics(long[] values) {
        received = values[0];
        decodedMeasured = values[1];
        decodedDerived = values[2];
        droppedArray = values[3];
        droppedChannel = values[4];
        droppedMarker = values[5];
        droppedVariant = values[6];
        deferred = values[7];
        droppedDeferred = values[8];
    }

    /** Reads the counters now. */
    public static IntakeDiagnostics read() {
        return new IntakeDiagnostics(JNICore.getIntakeDiagnostics());
    }

    @Override
    public String toString() {
        return "received " + received + ", decoded measured " + decodedMeasured
                + ", decoded derived " + decodedDerived + ", dropped: array " + droppedArray
                + ", channel " + droppedChannel + ", marker " + droppedMarker + ", variant "
                + droppedVariant + ", deferred " + deferred + " (" + droppedDeferred + " lost)";
    }
}

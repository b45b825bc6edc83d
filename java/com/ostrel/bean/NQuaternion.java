package com.ostrel.bean;

/** An orientation quaternion; w is the scalar part. */
public class NQuaternion {
    public float w;
    public float x;
    public float y;
    public float z;

    public NQuaternion() {}

    @Override
    public String toString() {
        return "(w " + w + ", x " + x + ", y " + y + ", z " + z + ")";
    }
}

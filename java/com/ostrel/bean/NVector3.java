package com.ostrel.bean;

/** A three-component float vector filled by the native library. */
public class NVector3 {
    public float x;
    public float y;
    public float z;

    public NVector3() {}

    @Override
    public String toString() {
        return "(" + x + ", " + y + ", " + z + ")";
    }
}

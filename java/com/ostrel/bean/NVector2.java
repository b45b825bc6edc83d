package com.ostrel.bean;

/** A two-component float vector filled by the native library. */
public class NVector2 {
    public float x;
    public float y;

    public NVector2() {}

    @Override
    public String toString() {
        return "(" + x + ", " + y + ")";
    }
}

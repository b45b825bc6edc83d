package com.ostrel.bean;

/** The input state of one controller: buttons with direction codes, touch bits, touchpad. */
public class NControllerState {
    public int buttons;
    public int touches;
    public NVector2 touchpadAxis = new NVector2();
    public NVector2 rAxis1 = new NVector2();
    public NVector2 rAxis2 = new NVector2();
    public NVector2 rAxis3 = new NVector2();
    public NVector2 rAxis4 = new NVector2();

    public NControllerState() {}
}

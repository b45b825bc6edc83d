package com.ostrel.bean;

/** The pose of one device: metres, unit quaternion, m/s, angular velocity, status, presence. */
public class NTrackedDevicePose {
    public NVector3 pos;
    public NQuaternion rot;
    public NVector3 vecVelocity;
    public NVector3 vecAngularVelocity;
    public int status;
    public boolean bDeviceIsConnected;

    public NTrackedDevicePose() {}
}

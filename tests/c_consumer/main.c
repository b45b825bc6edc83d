/* A native caller written in C: compiles against the public header alone and links with the
 * shared library. */
#include <stdio.h>
#include <string.h>

#include "brix/BrixCore.h"

/* Calls the library's exported functions from plain C with no connection made and no frame sent,
   and compares what comes back with fixed expectations. The pose, controller, battery and input
   queries come first, then the pure helpers and the cipher. The first mismatch prints its reason
   to stderr and exits with 1, so later checks run only when the earlier ones held. */
int main(void) {
    /* Before any frame and while not connected every query answers zeros. */
    TrackedDevicePose pose = GetPoseByDeviceType(0);
    ControllerState state = GetControllerStatesByDeviceType(1);
    TrackedDevicePose zeroPose;
    ControllerState zeroState;
    /* memset clears padding as well, which matters because memcmp compares whole objects: the
       pose's last field ends at byte 57 of 60. */
    memset(&zeroPose, 0, sizeof zeroPose);
    memset(&zeroState, 0, sizeof zeroState);
    if (memcmp(&pose, &zeroPose, sizeof pose) != 0 ||
        memcmp(&state, &zeroState, sizeof state) != 0 || GetElectricityByDeviceType(3) != 0) {
        fprintf(stderr, "queries not zero before connection\n");
        return 1;
    }
    BrixTimedPose timed;
    BrixTimedPose zeroTimed;
    /* Filled with a nonzero pattern so that the comparison passes only if the call itself writes
       the zeros, even though it returns 0. */
    memset(&timed, 0x5a, sizeof timed);
    memset(&zeroTimed, 0, sizeof zeroTimed);
    if (GetPoseAtTime(0, 0, &timed) != 0 || memcmp(&timed, &zeroTimed, sizeof timed) != 0 ||
        GetPoseHorizonLimit() != 50000000) {
        fprintf(stderr, "pose at time not zero before connection, or the limit not 50 ms\n");
        return 1;
    }
    /* The input events from C: before any frame there are none, and the state is all 0. */
    BrixInputEvent events[4];
    BrixInputRead read;
    uint64_t cursor = 0;
    BrixInputSync sync;
    memset(&sync, 0, sizeof sync);
    SyncInputState(DEVICE_TYPE_LEFT_CONTROLLER, &sync);
    /* The call is the first operand, so read is filled before its fields are tested. */
    if (ReadInputEvents(DEVICE_TYPE_LEFT_CONTROLLER, &cursor, events, 4, &read) != 0 ||
        read.state != 0 || read.dropped != 0 || cursor != 0 ||
        GetInputEventCursor(DEVICE_TYPE_RIGHT_CONTROLLER) != 0 || sync.state != 0) {
        fprintf(stderr, "input events before any frame\n");
        return 1;
    }
    uint8_t bytes[2] = {0x01, 0x80};
    /* 128 is 1 * 256 - 128, the second byte counted as signed; unsigned it would give 384. */
    if (charToInt(bytes, 0, 2) != 128 || getBattery(66) != 3) {
        fprintf(stderr, "byte rule or battery mapping wrong\n");
        return 1;
    }
    uint8_t block[63];
    /* Every byte differs, so a moved byte shows as well as a changed one. */
    for (int i = 0; i < 63; ++i) block[i] = (uint8_t)i;
    btea_encrypt(block);
    btea_decrpyt(block);
    for (int i = 0; i < 63; ++i) {
        if (block[i] != (uint8_t)i) {
            fprintf(stderr, "cipher round trip failed at %d\n", i);
            return 1;
        }
    }
    if (DELTA != 0x9E3779B9u || BLOCK_SIZE != 63 || S_LOOPTIME != 1) {
        fprintf(stderr, "cipher settings wrong\n");
        return 1;
    }
    /* The casts match %u, since size_t may be wider than unsigned. */
    printf("c consumer ok: sizeof(TrackedDevicePose)=%u sizeof(ControllerState)=%u\n",
           (unsigned)sizeof(TrackedDevicePose), (unsigned)sizeof(ControllerState));
    return 0;
}

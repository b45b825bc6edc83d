// The tools' short name of each device, in the DeviceType order (brix/brix_records.h): the
// prefix of the replay's CSV columns and of the page's tables, and the device's name in every
// summary and table the tools print; and the names of a pose's position and orientation fields
// after that prefix (the replay's CSV goes on with its velocities). Constant; any thread.
#ifndef BRIX_TOOLS_COMMON_DEVICE_NAMES_H
#define BRIX_TOOLS_COMMON_DEVICE_NAMES_H

inline constexpr const char* kDeviceNames[4] = {"hmd", "left", "right", "base"};
inline constexpr const char* kPoseFieldNames[7] = {"x", "y", "z", "qx", "qy", "qz", "qw"};

#endif

// Release-velocity hold: lands with the motion work. Until then nothing sets the hold flag.
#include "hold.h"

std::atomic<uint8_t> holdActiveL{0};
std::atomic<uint8_t> holdActiveR{0};
std::atomic<uint8_t> gripDownL{0};
std::atomic<uint8_t> gripDownR{0};

void gripStepL(int32_t) {}
void gripStepR(int32_t) {}

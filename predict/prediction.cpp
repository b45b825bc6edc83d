// The prediction thread lands with later work; until then start and stop do nothing.
#include "BrixCore.h"

extern "C" {
void startUpdateDataThread(void) {}
void endUpdateDataThread(void) {}
}

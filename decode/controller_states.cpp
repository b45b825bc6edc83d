// Controller state decoders: land with the buttons and home gesture work.
#include "decoders.h"

extern "C" {
void qv7GetLeftControllerStates(void) {}
void qv7GetRightControllerStates(void) {}
}

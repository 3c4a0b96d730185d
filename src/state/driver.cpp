// The one driver state of the loaded library (state/driver.h). It is
// constructed before every other static object of the library and before the
// load-time attach (platform/*/attach.cpp), which already writes into it.
#include "state/driver.h"

__attribute__((init_priority(101))) Driver the_driver_instance;

// Fills the one set of handlers through which lower folders reach upper ones
// (state/layer_handlers_set.h: the command queue's, the fence's, the error
// report's), when the driver is attached.
#pragma once

void install_layer_handlers();

// The handlers through which lower folders reach upper ones (the command
// queue, the fence, the value checks and manual mode, the
// headless setup sheet of the platform), all set in one place when the
// driver is attached.
#pragma once

void install_layer_handlers();

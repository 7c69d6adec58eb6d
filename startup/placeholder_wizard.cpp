// Entry point until wizard mode lands.
#include "startup/wizard_mode.h"

int run_wizard() { return 0; }

#include "driver/computation.h"

void compute_pi(Workspace&) {}

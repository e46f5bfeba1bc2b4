// The computation's failure reports as the program outside it sees them:
// the sink a run hands the computation (Workspace::failures) and the text of
// one report. The checks that make them are the transforms', so the type
// lives in transform/; the program reaches it through the computation, the
// layer it stands on.
#pragma once

#include "transform/failure_report.h"

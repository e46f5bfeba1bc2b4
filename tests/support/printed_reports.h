// The failure reports of the levels that tests build: each printed on
// standard output as the program prints it, where the tests capture it.
#pragma once

#include "transform/failure_report.h"

FailureReports& printed_reports();

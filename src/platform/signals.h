// Signal dispositions the whole run relies on.
#pragma once

// Sets the dispositions a run needs from its start: SIGPIPE ignored, so a
// console that goes away fails the console writes instead of ending the run;
// SIGXFSZ ignored, so a write past the file-size limit fails with EFBIG and
// is reported like any other write error.
void ignore_console_and_size_signals();

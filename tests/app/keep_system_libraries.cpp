// The app tests open real windows too: the same system libraries stay loaded for the whole
// test process, so the leak checker can name (and suppress) their one-time allocations.
#include "tests/ui/keep_system_libraries.cpp"

#pragma once
// A closed terminal or an ended desktop session sends SIGHUP. The launcher ends then as it does
// when asked to with SIGTERM: through the run loop's quit once the window exists, so the profile,
// the log and an update on trial see an ordinary quit rather than a death by signal.
namespace zg::app {

// Called first thing in main, before any thread starts.
void quitOnHangUp();

} // namespace zg::app

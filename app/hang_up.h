#pragma once
// A closed terminal or an ended desktop session sends SIGHUP. The launcher ends then as it does
// when asked to with SIGTERM: through the run loop's quit once the window exists, so the profile,
// the log and an update on trial see an ordinary quit rather than a death by signal.
namespace zg::app {

// Called early in main, before any thread starts (not in a start watcher).
void quitOnHangUp();

// A start watcher has no window to close and no reason to leave its trial: it ends by its
// trial's end or by a start that decides for it, never by a hang-up. Its own starts get
// SIGHUP back at its default (they reset every signal).
void ignoreHangUps();

} // namespace zg::app

#pragma once
// The signals that end the launcher. A closed terminal or an ended desktop session sends SIGHUP;
// the launcher ends then as it does when asked to with SIGTERM: through the run loop's quit once
// the window exists, so the profile, the log and an update on trial see an ordinary quit rather
// than a death by signal. Between the signal and the run loop's quit the launcher still answers
// other processes (the profile's holder tells a later start that it shows itself); from the
// signal on it knows that it is on its way out.
namespace zg::app {

// Called early in main, before any thread starts (not in a start watcher).
void quitOnHangUp();

// A start watcher has no window to close and no reason to leave its trial: it ends by its
// trial's end or by a start that decides for it, never by a hang-up. Its own starts get
// SIGHUP back at its default (they reset every signal).
void ignoreHangUps();

// Called once the window system is up and handles SIGTERM and SIGINT (as the run loop's quit):
// from then on those signals, besides, say quitSignalled (one the launcher was started ignoring
// stays ignored). stopNotingQuitSignals gives them back to the window system before it goes,
// which then puts back their defaults.
void noteQuitSignals();
void stopNotingQuitSignals();

// A hang-up, or a terminate or interrupt signal since noteQuitSignals, has arrived: the run
// loop's quit is on its way, if it has not come already. Safe from any thread.
bool quitSignalled();

} // namespace zg::app

// What a run leaves when a signal stops it: every file still under its temporary name is removed,
// so an interrupted run, like a failed one, changes no output.
#pragma once

#include <csignal>
#include <filesystem>

namespace host {

// From now on SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU and
// SIGXFSZ remove every unfinished file, say so on standard error and end the process with 128 +
// the signal's number. A signal ignored when the program started stays ignored (a failed write
// then reports the system's reason instead).
void removeUnfinishedFilesOnSignals();

// Gives those signals back the actions they had before, once every file is in place: a reader
// that leaves early while the summary is written has then stopped nothing.
void stopRemovingOnSignals();

// Adds a file to those a signal removes, or takes it off once it is complete or gone. Both do
// nothing before removeUnfinishedFilesOnSignals().
void watchUnfinishedFile(const std::filesystem::path& path);
void forgetUnfinishedFile(const std::filesystem::path& path);

// Holds those signals back while it lives; one that comes meanwhile acts when it ends. For steps
// that must not stop half-way, such as moving finished files into place.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t before_;
};

} // namespace host

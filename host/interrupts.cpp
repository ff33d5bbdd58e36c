// Signal handlers that remove unfinished files. The list they read changes only while the signals
// are held, so a handler never sees it half-changed; the handler itself only unlinks and writes.
#include "host/interrupts.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace host {
namespace {

struct Stopping {
    int signal;
    const char* name;
};
// Every signal whose default action ends the process and that comes from outside it: a closed
// terminal, the keyboard, kill, a reader that left, a timer, the limits of CPU time and file
// size. Faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) keep their default action, so that a
// crash leaves its core and its report, and SIGPROF stays with any profiler.
constexpr Stopping kStopping[] = {{SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"},
                                  {SIGTERM, "SIGTERM"}, {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"},
                                  {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"}, {SIGXCPU, "SIGXCPU"},
                                  {SIGXFSZ, "SIGXFSZ"}};

bool installed = false;
std::vector<std::string> unfinished; // changed only while SignalsHeld
struct sigaction earlierActions[std::size(kStopping)];

void say(const char* text) {
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t put = ::write(STDERR_FILENO, text, left);
        if (put <= 0)
            return;
        text += put;
        left -= static_cast<std::size_t>(put);
    }
}

extern "C" void removeAndExit(int signal) {
    say("kwzhost: stopped by ");
    for (const Stopping& s : kStopping)
        if (s.signal == signal)
            say(s.name);
    const char* separator = "; removed the unfinished files ";
    for (const std::string& path : unfinished)
        if (::unlink(path.c_str()) == 0) {
            say(separator);
            say(path.c_str());
            separator = ", ";
        }
    say("\n");
    ::_exit(128 + signal);
}

sigset_t stoppingSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const Stopping& s : kStopping)
        sigaddset(&set, s.signal);
    return set;
}

} // namespace

void removeUnfinishedFilesOnSignals() {
    struct sigaction action {};
    action.sa_handler = removeAndExit;
    // One signal at a time: a second one waits while the first removes the files.
    action.sa_mask = stoppingSignals();
    for (std::size_t i = 0; i < std::size(kStopping); ++i) {
        struct sigaction& before = earlierActions[i];
        if (sigaction(kStopping[i].signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
            sigaction(kStopping[i].signal, &action, nullptr);
    }
    installed = true;
}

void stopRemovingOnSignals() {
    if (!installed)
        return;
    const SignalsHeld held;
    for (std::size_t i = 0; i < std::size(kStopping); ++i)
        sigaction(kStopping[i].signal, &earlierActions[i], nullptr);
    unfinished.clear();
    installed = false;
}

void watchUnfinishedFile(const std::filesystem::path& path) {
    if (!installed)
        return;
    const SignalsHeld held;
    unfinished.push_back(path.string());
}

void forgetUnfinishedFile(const std::filesystem::path& path) {
    if (!installed)
        return;
    const SignalsHeld held;
    std::erase(unfinished, path.string());
}

SignalsHeld::SignalsHeld() {
    const sigset_t set = stoppingSignals();
    sigprocmask(SIG_BLOCK, &set, &before_);
}

SignalsHeld::~SignalsHeld() {
    sigprocmask(SIG_SETMASK, &before_, nullptr);
}

} // namespace host

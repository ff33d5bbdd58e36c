// Files the tests make in their scratch folders to hand the host and the modules: FIFOs watched
// from their other end, device nodes, audio files cut short, and what a call prints on stderr;
// and what a folder or a file holds afterwards.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "host/audio_files.h"

namespace test_files {

// A FIFO watched from its other end, so that code which should leave it alone is caught opening
// it instead of waiting on it for ever: a reader that opens it meets a writer and reads end of
// file at once, and a writer's bytes are drained and counted.
class WatchedFifo {
public:
    // What the code under test should not do: open it to read, or write into it. A held read end
    // lets writers open without waiting but hides readers, so one FIFO watches for one of them.
    enum class Watch { readers, writers };

    WatchedFifo(const std::filesystem::path& path, Watch watch) : path_(path) {
        made_ = ::mkfifo(path.c_str(), 0600) == 0;
        if (made_)
            thread_ = std::thread(watch == Watch::readers ? &WatchedFifo::meetReaders
                                                          : &WatchedFifo::drainWriters,
                                  this);
    }
    ~WatchedFifo() { stop(); }
    WatchedFifo(const WatchedFifo&) = delete;
    WatchedFifo& operator=(const WatchedFifo&) = delete;

    bool made() const { return made_; }
    // Ask once the code under test has returned: the watch stops, having drained what was left.
    // Something opened the FIFO to read from it (Watch::readers).
    bool opened() {
        stop();
        return opened_;
    }
    // Bytes written into it (Watch::writers).
    std::size_t bytesWritten() {
        stop();
        return written_;
    }

private:
    void stop() {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
    }

    static constexpr auto kPoll = std::chrono::milliseconds(5);

    // Opening to write without waiting succeeds only while a reader has it open.
    void meetReaders() {
        while (!done_) {
            const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                opened_ = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(kPoll);
        }
    }

    void drainWriters() {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        char chunk[4096];
        while (fd >= 0) {
            // Read done_ before draining, so that bytes written before stop() are all counted.
            const bool last = done_;
            ssize_t got = 0;
            while ((got = ::read(fd, chunk, sizeof chunk)) > 0)
                written_ += static_cast<std::size_t>(got);
            if (last)
                break;
            std::this_thread::sleep_for(kPoll);
        }
        if (fd >= 0)
            ::close(fd);
    }

    std::filesystem::path path_;
    bool made_ = false;
    std::atomic<bool> done_{false};
    bool opened_ = false;     // written by the watch alone until it stops
    std::size_t written_ = 0; // likewise
    std::thread thread_;
};

// A mono file of a quiet sine in the library format given (FLAC, Ogg, MP3 ...).
inline void writeSine(const std::filesystem::path& path, int format, double rateHz,
                      std::size_t frames) {
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i)
        samples[i] = 0.25f * std::sin(0.05f * static_cast<float>(i));
    host::AudioFileWriter writer(path, path.string(), rateHz, 1, format);
    writer.write(samples);
    writer.close();
}

// Keeps the first fraction of a file's bytes, as a copy stopped part way would.
inline void keepFirst(const std::filesystem::path& path, double fraction) {
    const auto bytes = static_cast<double>(std::filesystem::file_size(path));
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(std::floor(bytes * fraction)));
}

// A null device (character device 1, 3) at path, in a scratch folder rather than the system's;
// false where this user may not make one (only root may).
inline bool makeNullDevice(const std::filesystem::path& path) {
    return ::geteuid() == 0 && ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
}

// Every name in a folder, sorted, to see what a run left there.
inline std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Every byte of a file ("" where it cannot be read).
inline std::string contentsOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What reaches descriptor 2 while it lives, kept in a file of the test's folder. A capture that
// cannot be set up fails the test, and stderr is left as it was.
class StderrCapture {
public:
    explicit StderrCapture(const std::filesystem::path& file) : file_(file) {
        std::fflush(stderr);
        saved_ = ::dup(2);
        if (saved_ < 0) {
            ADD_FAILURE() << "cannot keep stderr to capture it: " << std::strerror(errno);
            return;
        }
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) {
            ADD_FAILURE() << "cannot open " << file
                          << " to capture stderr: " << std::strerror(errno);
            restore();
            return;
        }
        if (::dup2(fd, 2) < 0) {
            ADD_FAILURE() << "cannot send stderr to " << file << ": " << std::strerror(errno);
            ::close(fd);
            restore();
            return;
        }
        ::close(fd);
    }
    ~StderrCapture() { restore(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // What was printed; the capture ends.
    std::string text() {
        restore();
        return contentsOf(file_);
    }

private:
    void restore() {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    std::filesystem::path file_;
    int saved_ = -1;
};

} // namespace test_files

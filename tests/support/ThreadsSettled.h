#pragma once

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include <dirent.h>

namespace wavecask::test
{

// The threads of this process, main thread included, as the kernel lists them.
// Names them on stderr when asked.
inline int threadCount (bool printNames = false)
{
    int count = 0;
    if (DIR* tasks = opendir ("/proc/self/task"))
    {
        while (const dirent* entry = readdir (tasks))
            if (entry->d_name[0] != '.')
            {
                ++count;
                if (printNames)
                {
                    std::string name;
                    std::getline (std::ifstream (std::string ("/proc/self/task/") + entry->d_name + "/comm"), name);
                    std::fprintf (stderr, "  thread %s: %s\n", entry->d_name, name.c_str());
                }
            }
        closedir (tasks);
    }
    return count;
}

// JUCE's threads are detached: a stopped one may still be on its way out when the process
// ends, and the leak checker's thread tracer can fault on a thread half torn down. Waits,
// for at most the limit, until the main thread is the only one left.
inline void waitForOtherThreadsToFinish (std::chrono::milliseconds limit = std::chrono::seconds (5))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (threadCount() > 1)
    {
        if (std::chrono::steady_clock::now() >= deadline)
        {
            std::fprintf (stderr, "threads still running at exit:\n");
            threadCount (true);
            return;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}

} // namespace wavecask::test

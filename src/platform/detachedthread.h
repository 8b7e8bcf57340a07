// SPDX-License-Identifier: GPL-2.0-or-later
// The one way the program and its sound module make a thread: detached, for one job, and a
// thread that cannot be made (a tasks limit, low memory) is an error number returned, not
// an exception, so that each caller says what is missing without it. Nothing waits for a
// detached thread: one that waits on a file system for good is let go, and the process
// still ends when asked to. Header-only, as the module cannot link the program's code.
#pragma once

#include <pthread.h>

#include <functional>
#include <memory>
#include <string>
#include <system_error>

namespace Platform {

namespace DetachedThreadDetail {

struct Job
{
    std::string name;
    std::function<void()> work;
};

inline void *run(void *job)
{
    const std::unique_ptr<Job> owned(static_cast<Job *>(job));
    pthread_setname_np(pthread_self(), owned->name.c_str());
    owned->work();
    return nullptr;
}

} // namespace DetachedThreadDetail

// Starts job on a thread of its own, named name (15 characters at most, as the kernel keeps
// them); 0, or the error number when no thread could be made, and job is then dropped
// without running.
inline int startDetachedThread(const char *name, std::function<void()> job)
{
    auto owned = std::make_unique<DetachedThreadDetail::Job>(
        DetachedThreadDetail::Job {name, std::move(job)});
    pthread_attr_t attributes;
    if (const int error = pthread_attr_init(&attributes))
        return error;
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int error = pthread_create(&thread, &attributes, &DetachedThreadDetail::run, owned.get());
    pthread_attr_destroy(&attributes);
    if (error == 0)
        // The thread deletes the job when it is done.
        owned.release();
    return error;
}

// The system's words for a failure of startDetachedThread(), such as "Resource temporarily
// unavailable".
inline std::string threadFailureReason(int error)
{
    return std::generic_category().message(error);
}

} // namespace Platform

/*
 * Turns SIGINT and SIGTERM into readable events on a signalfd, which the caller polls and then
 * drains.
 */
#include "platform/StopSignals.h"

#include <csignal>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace lumeno::platform {

int openStopSignals()
{
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    if (pthread_sigmask(SIG_BLOCK, &stop, nullptr) != 0)
        return -1;
    return signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK);
}

bool takeStopSignals(int descriptor)
{
    bool taken = false;
    signalfd_siginfo info;
    // The descriptor is non-blocking, so the loop ends once the queue is empty.
    while (::read(descriptor, &info, sizeof info) == sizeof info)
        taken = true;
    return taken;
}

} // namespace lumeno::platform

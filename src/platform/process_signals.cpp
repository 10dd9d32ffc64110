#include "platform/process_signals.h"

#include <SDL.h>
#include <signal.h>

namespace {

volatile sig_atomic_t s_requested = 0;  // the signal number of the first request
volatile sig_atomic_t s_taken = 0;

void OnTerminateRequest(int sig)
{
    if (s_requested != 0) {
        // The quit has not ended the process yet: the default action now.
        signal(sig, SIG_DFL);
        raise(sig);
        return;
    }
    s_requested = sig;
}

void Handle(int sig, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(sig, &action, nullptr);
}

}  // namespace

void Process_InstallSignalHandling()
{
    Handle(SIGPIPE, SIG_IGN);
    Handle(SIGTERM, OnTerminateRequest);
    Handle(SIGINT, OnTerminateRequest);
    // The requests are answered through the event pump; the video system
    // must not install handlers of its own when it starts.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
}

void Process_RestoreDefaultTermination()
{
    Handle(SIGTERM, SIG_DFL);
    Handle(SIGINT, SIG_DFL);
    if (s_requested != 0) raise(s_requested);
}

bool Process_TakeTerminateRequest()
{
    if (s_requested == 0 || s_taken != 0) return false;
    s_taken = 1;
    return true;
}

bool Process_TerminateRequested() { return s_requested != 0; }

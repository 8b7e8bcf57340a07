// SPDX-License-Identifier: GPL-2.0-or-later
// The program's start: the front. It decides the display, makes the application window,
// looks for another copy and sets the title, then either hands over to the copy found and
// ends, or loads the program module and runs it. It maps libc and libxcb only, so that a
// second start, the most frequent start of a program kept to one copy, ends in a few
// milliseconds without loading the toolkit (4.4 ms from exec to exit, where a Qt program's
// start and exit alone take 21: scripts/bench's hand-over).
//
// What the split into this front and the program module costs; undo any of it and a
// hand-over loads the toolkit again:
//  - The two halves meet only in ArcolinoProgramStart (start/programstart.h), a C
//    structure of plain data that each half lays out from its own build. Every module
//    carries its build's identity, the loader opens no module of another build
//    (start/modules.h), and the program module checks the size and identity once more.
//  - Nothing here needs the C++ runtime (no exceptions, no run-time type information, no
//    libstdc++ mapped): texts have a fixed capacity and say when they were cut short
//    (start/fixedtext.h), lists live on the C heap, and failures are return values.
//  - The display is decided before the toolkit is loaded, so the front keeps its own copy
//    of Qt 6.4's rules for choosing a platform plugin (start/displaydecision.h), to be
//    read against each newer Qt; the toolkit is then told exactly the entry taken.
//  - The key is compared without regard to case without QString, so UTF-8 decoding and
//    Unicode's simple case mapping, from the C library's C.UTF-8 locale, are the guard's
//    own (instance/casefolding.h).
//  - X11 is spoken through a small module on plain libxcb (start/x11.h): libxcb-icccm and
//    libxcb-ewmh would each be one more library mapped on every start.
#include "activation/launchfeedback.h"
#include "instance/instanceguard.h"
#include "start/applicationerror.h"
#include "start/displaydecision.h"
#include "start/modules.h"
#include "start/programstart.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace {

using Start::FixedText;
using Start::Path;

// Where the toolkit looks for its platform plugins, as the front sees it: the folder
// QT_QPA_PLATFORM_PLUGIN_PATH names, the platforms folder of each QT_PLUGIN_PATH entry,
// and Qt's own.
class MachineProbe final : public Start::DisplayProbe
{
public:
    const char *environment(const char *name) const override { return std::getenv(name); }

    bool pluginInstalled(const char *fileName) const override
    {
        if (inFolder(std::getenv("QT_QPA_PLATFORM_PLUGIN_PATH"), "", fileName))
            return true;
        if (const char *list = std::getenv("QT_PLUGIN_PATH")) {
            for (const char *at = list; *at;) {
                const char *end = std::strchr(at, ':');
                const size_t length = end ? size_t(end - at) : std::strlen(at);
                Start::FixedText<4096> folder;
                folder.append(at, length);
                if (length && inFolder(folder.c_str(), "/platforms", fileName))
                    return true;
                at += length + (end ? 1 : 0);
            }
        }
        return inFolder(ARCOLINO_QT_PLUGIN_DIR, "/platforms", fileName);
    }

    bool x11Reachable() override
    {
        if (!m_connection)
            m_connection = X11::connectWithin(X11::connectionBoundMilliseconds, m_screen);
        return m_connection != nullptr;
    }

    bool waylandReachable(const char *path) override
    {
        // An inherited connection, as libwayland takes it from WAYLAND_SOCKET.
        if (const char *inherited = std::getenv("WAYLAND_SOCKET")) {
            struct stat status = {};
            return fstat(std::atoi(inherited), &status) == 0 && S_ISSOCK(status.st_mode);
        }
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        if (std::strlen(path) >= sizeof address.sun_path)
            return false;
        std::strcpy(address.sun_path, path);
        const int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool answered = descriptor >= 0
            && connect(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address)
                == 0;
        if (descriptor >= 0)
            close(descriptor);
        return answered;
    }

    xcb_connection_t *takeConnection() { return std::exchange(m_connection, nullptr); }
    int screen() const { return m_screen; }

private:
    static bool inFolder(const char *folder, const char *below, const char *fileName)
    {
        if (!folder || !*folder)
            return false;
        Start::Path path(folder);
        path.append(below).append('/').append(fileName);
        return !path.overflowed() && access(path.c_str(), R_OK) == 0;
    }

    xcb_connection_t *m_connection = nullptr;
    int m_screen = 0;
};

// With no window to show it in, the "Application Error" text goes to the standard error,
// raised where the caller is.
[[gnu::noinline]] void reportStartError(
    const char *kind, const char *executablePath, const char *message)
{
    Start::reportApplicationError({kind, Start::moduleNameOf(executablePath),
        __builtin_return_address(0), message, std::strlen(message)});
}

// Written by the signal handlers, read by the program's event loop. Non-blocking: a full
// pipe already says "end", so a burst of signals never blocks a handler.
int signalPipe[2] = {-1, -1};
// Set once this copy runs as the program: a request to end is then the program's to carry
// out by its ending steps.
volatile sig_atomic_t programRuns = 0;
struct sigaction earlierActions[NSIG];

void removeEndpointNow();

// A signal that ends the process at once: the endpoint goes first, then the signal does
// what it would have done, under the disposition from before (which may be a
// sanitizer's): a fault by repeating as the handler returns, any other raised again.
void onEndingSignal(int signal, siginfo_t *info, void *)
{
    const int savedErrno = errno;
    removeEndpointNow();
    sigaction(signal, &earlierActions[signal], nullptr);
    const bool fault = info->si_code > 0
        && (signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL);
    if (!fault)
        raise(signal);
    errno = savedErrno;
}

void onTerminationSignal(int signal, siginfo_t *info, void *context)
{
    if (!programRuns) {
        onEndingSignal(signal, info, context);
        return;
    }
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

void handle(int signal, void (*handler)(int, siginfo_t *, void *))
{
    struct sigaction action = {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, &earlierActions[signal]);
}

// The signals whose default would end the process: those that ask a program to end, taken
// as the user's request; the notices, which mean nothing to this program, ignored (a
// write to a closed socket then fails instead of ending the program); and the rest, which
// end it as before, but with nothing of it left in the runtime folder.
void catchEndingSignals()
{
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        signalPipe[0] = signalPipe[1] = -1;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        handle(signal, onTerminationSignal);
    for (int signal :
        {SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT})
        std::signal(signal, SIG_IGN);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        std::signal(signal, SIG_IGN);
    for (int signal :
        {SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS, SIGXCPU, SIGXFSZ})
        handle(signal, onEndingSignal);
}

int runProgram(
    const char *executablePath, const Start::DisplayDecision &decision, Instance::Claim &claim)
{
    Start::Module module(ARCOLINO_PROGRAM_MODULE, Start::Binding::Lazy);
    const auto entry = module.entry<ArcolinoProgramEntry>(ARCOLINO_PROGRAM_ENTRY);
    if (!entry) {
        Start::FixedText<2048> message("The program module cannot be loaded: ");
        message.append(module.failure());
        reportStartError("ModuleError", executablePath, message.c_str());
        Instance::releaseClaim(claim);
        return 1;
    }
    const ArcolinoProgramStart start = {sizeof(ArcolinoProgramStart), executablePath, &decision,
        &claim, signalPipe[0], Start::moduleFolder(), Start::buildIdentity()};
    return entry(&start);
}

// The build tree's front also opens the modules beside itself, when it is the build tree's
// own executable; the installed one knows only the installation's folder.
#ifdef ARCOLINO_BUILD_MODULE_DIR
constexpr const char *buildModuleFolder = ARCOLINO_BUILD_MODULE_DIR;
#else
constexpr const char *buildModuleFolder = nullptr;
#endif

// Before any module is opened, the hand-over's too. Until it is set, the loader's folder is
// the installation's.
void decideModuleFolder()
{
    const Start::Path executableFolder
        = buildModuleFolder ? Start::executableFolder() : Start::Path();
    const char *installFolder = Start::moduleFolder();
    Start::setModuleFolder(
        Start::chooseModuleFolder(executableFolder.c_str(), buildModuleFolder, installFolder));
}

// Large, and needed until the end: kept out of the stack.
Start::DisplayDecision decision;
Instance::Claim claim;

void removeEndpointNow()
{
    Instance::removeEndpointFile(claim.endpoint);
}

bool displaySet()
{
    const char *display = std::getenv("DISPLAY");
    return display && *display;
}

// Where the copy keeps its application window: the X connection its platform needs, or on
// a Wayland session the session's X display, so that a copy that has only DISPLAY finds
// this one there.
xcb_connection_t *keyConnection(MachineProbe &probe, int &screen)
{
    xcb_connection_t *connection = probe.takeConnection();
    screen = probe.screen();
    if (!connection && decision.waylandSession && displaySet())
        connection = X11::connectWithin(X11::connectionBoundMilliseconds, screen);
    return connection;
}

} // namespace

int main(int, char *argv[])
{
    catchEndingSignals();
    decideModuleFolder();
    MachineProbe probe;
    decision = Start::decideDisplay(probe);
    if (decision.kind == Start::DisplayKind::None) {
        Start::FixedText<1200> message("No display can be opened: ");
        message.append(decision.failure.c_str());
        reportStartError("DisplayError", argv[0], message.c_str());
        return 1;
    }
    int screen = 0;
    xcb_connection_t *x11 = keyConnection(probe, screen);
    Instance::openApplicationWindow(
        claim, decision, x11, screen, Instance::captionFromExecutable(argv[0]).c_str());
    if (Instance::claimTitle(claim, decision, "Arcolino")) {
        Instance::handOver(claim, Activation::prepareHandOver(decision, claim));
        return 0;
    }
    programRuns = 1;
    return runProgram(argv[0], decision, claim);
}

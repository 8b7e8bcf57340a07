// SPDX-License-Identifier: GPL-2.0-or-later
// The program's start: the front. It decides the display platform, makes the application
// window, looks for another copy and sets the title, then either hands over to the copy
// found and ends, or loads the program module and runs it. It maps libc and libxcb only,
// so that a second start, the most frequent start of a program kept to one copy, ends in
// a few milliseconds without loading the toolkit.
#include "activation/launchfeedback.h"
#include "front/programstart.h"
#include "guard/displayplatform.h"
#include "guard/instanceguard.h"
#include "guard/modules.h"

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

using Guard::FixedText;
using Guard::Path;

// Where the toolkit looks for its platform plugins, as the front sees it: the folder
// QT_QPA_PLATFORM_PLUGIN_PATH names, the platforms folder of each QT_PLUGIN_PATH entry,
// and Qt's own.
class MachineProbe final : public Guard::DisplayProbe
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
                FixedText<4096> folder;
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
        if (m_connection)
            return true;
        xcb_connection_t *connection = xcb_connect(nullptr, &m_screen);
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            return false;
        }
        m_connection = connection;
        return true;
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
        Path path(folder);
        path.append(below).append('/').append(fileName);
        return !path.overflowed() && access(path.c_str(), R_OK) == 0;
    }

    xcb_connection_t *m_connection = nullptr;
    int m_screen = 0;
};

const char *fileNameOf(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The "Application Error" text, "Exception %s in module %s at %p.\n%s%s", on one line:
// with no window to show it in, it goes to the standard error.
[[gnu::noinline]] void reportStartError(
    const char *kind, const char *executablePath, const char *message)
{
    const void *address = __builtin_return_address(0);
    const size_t length = std::strlen(message);
    std::fprintf(stderr, "Exception %s in module %s at %016llX. %s%s\n", kind,
        fileNameOf(executablePath), static_cast<unsigned long long>(uintptr_t(address)), message,
        length && message[length - 1] == '.' ? "" : ".");
}

// Written by the signal handlers, read by the program's event loop. Non-blocking: a full
// pipe already says "end", so a burst of signals never blocks a handler.
int signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

void catchTerminationSignals()
{
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
}

int runProgram(
    const char *executablePath, const Guard::PlatformDecision &decision, Guard::Claim &claim)
{
    Guard::Module module(ARCOLINO_PROGRAM_MODULE, Guard::Binding::Lazy);
    const auto entry = module.entry<ArcolinoProgramEntry>(ARCOLINO_PROGRAM_ENTRY);
    if (!entry) {
        FixedText<2048> message("The program module cannot be loaded: ");
        message.append(module.failure());
        reportStartError("ModuleError", executablePath, message.c_str());
        Guard::releaseClaim(claim);
        return 1;
    }
    const ArcolinoProgramStart start = {sizeof(ArcolinoProgramStart), executablePath, &decision,
        &claim, signalPipe[0], Guard::moduleFolder(), Guard::buildIdentity()};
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
    const Path executableFolder = buildModuleFolder ? Guard::executableFolder() : Path();
    const char *installFolder = Guard::moduleFolder();
    Guard::setModuleFolder(
        Guard::chooseModuleFolder(executableFolder.c_str(), buildModuleFolder, installFolder));
}

// Large, and needed until the end: kept out of the stack.
Guard::PlatformDecision decision;
Guard::Claim claim;

} // namespace

int main(int, char *argv[])
{
    decideModuleFolder();
    MachineProbe probe;
    decision = Guard::decidePlatform(probe);
    if (decision.kind == Guard::DisplayKind::None) {
        FixedText<1200> message("No display can be opened: ");
        message.append(decision.failure.c_str());
        reportStartError("DisplayError", argv[0], message.c_str());
        return 1;
    }
    Guard::openApplicationWindow(claim, decision, probe.takeConnection(), probe.screen(),
        Guard::captionFromExecutable(argv[0]).c_str());
    if (Guard::claimTitle(claim, decision, "Arcolino")) {
        Guard::handOver(claim, Activation::prepareHandOver(decision, claim));
        return 0;
    }
    catchTerminationSignals();
    return runProgram(argv[0], decision, claim);
}

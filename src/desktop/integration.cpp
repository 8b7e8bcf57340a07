// SPDX-License-Identifier: GPL-2.0-or-later
#include "desktop/integration.h"

#include "activation/launchertoken.h"
#include "desktop/display.h"
#include "desktop/instancelistener.h"
#include "desktop/windowactivation.h"
#include "errors/handlers.h"
#include "instance/instanceguard.h"
#include "start/applicationerror.h"
#include "start/programstart.h"

#include <QGuiApplication>

#include <cstdlib>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace Desktop {

namespace {

// The claim whose endpoint is removed if the toolkit ends the process itself (exit() on a
// lost display connection), so that nothing of this copy stays in the runtime folder.
Instance::Claim *claimToRelease = nullptr;

void releaseClaimAtExit()
{
    if (claimToRelease)
        Instance::closeEndpoint(claimToRelease->endpoint);
}

const ArcolinoProgramStart *startedWith = nullptr;
QtMessageHandler toolkitMessageHandler = nullptr;

// Qt's Wayland platform ends the process with _exit(1) right after this warning, when the
// compositor goes away, so that no exit handler runs.
bool endsTheProcess(QtMsgType type, const QString &message)
{
    return type == QtWarningMsg && message.startsWith(u"The Wayland connection"_s);
}

// The toolkit ends with a fatal message when its platform cannot be started or fails
// later (no screen to put a window on, say), which would abort the program. The front has
// checked the platform's display already, so this is rare (the display went away
// meanwhile, or a platform without a display server found nothing to draw on); it still
// ends as an error outside event handling: the "Application Error" text on one line,
// exit code 1.
void onToolkitMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (endsTheProcess(type, message))
        releaseClaimAtExit();
    if (type != QtFatalMsg || !startedWith) {
        if (toolkitMessageHandler)
            toolkitMessageHandler(type, context, message);
        return;
    }
    const char *display = std::getenv(
        startedWith->decision->kind == Start::DisplayKind::Wayland ? "WAYLAND_DISPLAY" : "DISPLAY");
    QString text = message.simplified();
    if (text.endsWith(u'.'))
        text.chop(1);
    const QByteArray described = QByteArray("The display platform \"")
        + startedWith->decision->entry.c_str() + "\" failed (display "
        + (display ? display : "not set") + "): " + text.toLocal8Bit();
    Start::reportApplicationError({"DisplayError", Start::moduleNameOf(startedWith->executablePath),
        reinterpret_cast<const void *>(&onToolkitMessage), described.constData(),
        size_t(described.size())});
    releaseClaimAtExit();
    _exit(1);
}

} // namespace

Integration::Integration(const ArcolinoProgramStart &start)
    : m_start(start), m_instanceListener(std::make_unique<InstanceListener>(*start.claim))
{
    setDisplayKind(start.decision->kind);
    claimToRelease = start.claim;
    std::atexit(releaseClaimAtExit);
}

// The application window goes with the claim, after the windows.
Integration::~Integration() = default;

QString Integration::title() const
{
    return QString::fromUtf8(m_start.claim->title.c_str());
}

void Integration::prepareToolkit()
{
    qputenv("QT_QPA_PLATFORM", m_start.decision->entry.c_str());
    startedWith = &m_start;
    toolkitMessageHandler = qInstallMessageHandler(onToolkitMessage);
    // The toolkit's framebuffer platforms (linuxfb, eglfs, vkkhrdisplay) would take SIGINT
    // and SIGTERM for themselves and end with _exit(1), skipping the ending steps; the
    // front's handlers end the program by them.
    qputenv("QT_QPA_NO_SIGNAL_HANDLER", "1");
}

void Integration::toolkitStarted(std::function<void()> comeForward)
{
    QGuiApplication::setDesktopFileName(QString::fromLatin1(Activation::applicationId));
    keepFocusWithModalWindows();
    m_instanceListener->listen(
        [comeForward = std::move(comeForward)](const Instance::HandOverRequest &request) {
            Errors::runGuarded([&] {
                // The launcher's token (Wayland) or the time of the user's request (X11)
                // lets the compositor or window manager give this copy the focus.
                offerActivation(QByteArray(request.token.c_str()), request.userTime);
                comeForward();
            });
        });
}

} // namespace Desktop

// SPDX-License-Identifier: GPL-2.0-or-later
#include "application.h"

#include "dialogs.h"
#include "guard.h"
#include "instanceguard.h"
#include "windowactivation.h"

#include <QApplication>
#include <QFileInfo>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace Platform {

TApplication *Application = nullptr;

namespace {

// Written by the signal handler, read by the event loop: the one thing a handler may do.
int signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

TApplication::TApplication(const char *executablePath)
    : m_executablePath(QString::fromLocal8Bit(executablePath))
    , m_instanceGuard(std::make_unique<InstanceGuard>(captionFromExecutable(m_executablePath)))
{
    m_argv[0] = const_cast<char *>(executablePath);
}

TApplication::~TApplication() = default;

int TApplication::execute(const char *executablePath, const std::function<void()> &startUp)
{
    std::unique_ptr<TApplication> application;
    const bool succeeded = runOutermost(
        [&] {
            application = std::make_unique<TApplication>(executablePath);
            Application = application.get();
            startUp();
        },
        [&](const std::exception &error) {
            showApplicationError(
                error, QFileInfo(QString::fromLocal8Bit(executablePath)).fileName());
        });
    if (application)
        application->end();
    Application = nullptr;
    return succeeded ? 0 : 1;
}

QString TApplication::Title() const
{
    return m_instanceGuard->title();
}

bool TApplication::ClaimTitle(const QString &title)
{
    const bool otherCopyFound = m_instanceGuard->claim(title);
    setDialogCaption(title);
    return otherCopyFound;
}

void TApplication::HandOver()
{
    m_instanceGuard->handOver();
}

void TApplication::Initialize()
{
    m_toolkit = std::make_unique<QApplication>(m_argc, m_argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(programIcon());
    QGuiApplication::setDesktopFileName(u"io.github.arcolino.Arcolino"_s);
    setErrorReporter(showErrorBox);
    terminateOnSignals();
    // The session manager's question whether the program may end is agreed to by not
    // objecting; its order to end arrives as a Quit event, which the toolkit would let a
    // modal window hold off.
    m_toolkit->installEventFilter(this);
    m_instanceGuard->listen(
        this, [this] { runGuarded([this] { bringFrontmostWindowForward(); }); });
}

bool TApplication::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_toolkit.get() || event->type() != QEvent::Quit)
        return false;
    runGuarded([this] { Terminate(); });
    return true;
}

TForm *TApplication::MainForm() const
{
    return m_forms.empty() ? nullptr : m_forms.front().form;
}

void TApplication::Run()
{
    if (!m_terminated)
        QApplication::exec();
}

void TApplication::Terminate()
{
    m_terminated = true;
    QCoreApplication::exit(0);
}

void TApplication::adoptForm(TForm *form, std::function<void()> clearReference)
{
    // The main form stands for the program on the task bar; every later form is its own.
    if (m_forms.empty())
        form->setCloseRequestHandler([this] { Terminate(); });
    else
        form->setOwner(MainForm());
    m_forms.push_back({form, std::move(clearReference)});
}

void TApplication::bringFrontmostWindowForward()
{
    TForm *mainForm = MainForm();
    if (mainForm && mainForm->isMinimized())
        bringToFront(mainForm);
    QWidget *frontmost = QApplication::activeModalWidget();
    if (!frontmost)
        frontmost = mainForm;
    if (frontmost)
        bringToFront(frontmost);
}

void TApplication::terminateOnSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        [[maybe_unused]] const auto read = ::read(signalPipe[0], &byte, 1);
        Terminate();
    });
    struct sigaction action
    {
    };
    action.sa_handler = onTerminationSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
}

void TApplication::end()
{
    if (m_toolkit) {
        const auto windows = QApplication::topLevelWidgets();
        for (QWidget *window : windows)
            window->hide();
    }
    while (!m_forms.empty()) {
        OwnedForm owned = std::move(m_forms.back());
        m_forms.pop_back();
        delete owned.form;
        owned.clearReference();
    }
    m_toolkit.reset();
}

} // namespace Platform

// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/application.h"

#include "desktop/integration.h"
#include "desktop/windowactivation.h"
#include "errors/handlers.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "start/programstart.h"

#include <QApplication>
#include <QFileInfo>
#include <QSocketNotifier>

#include <unistd.h>

namespace Platform {

TApplication *Application = nullptr;

TApplication::TApplication(const ArcolinoProgramStart &start)
    : m_start(start)
    , m_desktop(std::make_unique<Desktop::Integration>(start))
    , m_title(m_desktop->title())
{
    m_argv[0] = const_cast<char *>(start.executablePath);
    setDialogCaption(m_title);
}

TApplication::~TApplication() = default;

int TApplication::execute(const ArcolinoProgramStart &start, const std::function<void()> &startUp)
{
    const char *executablePath = start.executablePath;
    std::unique_ptr<TApplication> application;
    const bool succeeded = Errors::runOutermost(
        [&] {
            application = std::make_unique<TApplication>(start);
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
    // The window text reads back at most this many characters.
    constexpr qsizetype titleLimit = 255;
    return m_title.left(titleLimit);
}

void TApplication::Initialize()
{
    m_desktop->prepareToolkit();
    // The font configuration and the session bus are the toolkit's to read when it needs
    // them: read on threads of their own beside its set-up, they gained about 1 ms of a
    // start of some 32 ms, well inside the spread of the start-up's rounds (28 to 43 ms).
    m_toolkit = std::make_unique<QApplication>(m_argc, m_argv);
    QApplication::setQuitOnLastWindowClosed(false);
    Errors::setErrorReporter(showErrorBox);
    m_desktop->toolkitStarted([this] { bringFrontmostWindowForward(); });
    terminateOnSignals();
    // The session manager's question whether the program may end is agreed to by not
    // objecting; its order to end arrives as a Quit event, which the toolkit would let a
    // modal window hold off.
    m_toolkit->installEventFilter(this);
}

bool TApplication::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_toolkit.get() || event->type() != QEvent::Quit)
        return false;
    Errors::runGuarded([this] { Terminate(); });
    return true;
}

TForm *TApplication::MainForm() const
{
    return m_forms.empty() ? nullptr : m_forms.front().form;
}

void TApplication::Run()
{
    // Given once the main form is on its way to the screen: the window manager's copy of
    // the icon, its four sizes converted and sent (about 120 KB), would otherwise hold up
    // the form's showing, and the window manager's managing of it.
    QApplication::setWindowIcon(programIcon());
    if (!m_terminated)
        QApplication::exec();
}

void TApplication::Terminate()
{
    m_terminated = true;
    // The countdown is abandoned: a tick already posted would still be delivered before
    // the loop ends, and a completing one would play the chime and flash "All Done!" on
    // the way out. Disabling a timer drops its posted tick.
    for (const OwnedForm &owned : m_forms) {
        const auto timers = owned.form->findChildren<TTimer *>();
        for (TTimer *timer : timers)
            timer->setEnabled(false);
    }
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
        Desktop::bringForward(mainForm);
    QWidget *frontmost = QApplication::activeModalWidget();
    if (!frontmost)
        frontmost = mainForm;
    if (frontmost)
        Desktop::bringForward(frontmost);
}

// The front's signal handlers write to a non-blocking pipe; every byte waiting is read at
// once, so that a burst of any size is one orderly end.
void TApplication::terminateOnSignals()
{
    const int descriptor = m_start.signalDescriptor;
    if (descriptor < 0)
        return;
    auto *notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, descriptor] {
        char bytes[256];
        while (::read(descriptor, bytes, sizeof bytes) > 0) { }
        Terminate();
    });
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
    // The application window goes with the application object, after the forms.
    m_desktop.reset();
    m_toolkit.reset();
}

} // namespace Platform

// SPDX-License-Identifier: GPL-2.0-or-later
// TApplication, the application object: the title and the application window that
// carries the single-instance key, the creation of the forms, the event loop and the
// program's end. Application points to the one instance while the program runs. The
// front (front/main.cpp) has made the application window, searched and set the title
// before the program module runs; the application object takes over that claim through
// its desktop side (desktop/integration.h).
#pragma once

#include "platform/forms.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QApplication;
struct ArcolinoProgramStart;

namespace Desktop {
class Integration;
}

namespace Platform {

class TApplication : public QObject
{
    Q_OBJECT

public:
    // Takes over the front's claim: the application window, titled, and its endpoint.
    explicit TApplication(const ArcolinoProgramStart &start);
    ~TApplication() override;

    // Runs startUp as the program: an error that escapes it is shown in the
    // "Application Error" box and ends the program with exit code 1; otherwise the
    // program ends (every window hidden, the forms destroyed newest first) with code 0.
    static int execute(const ArcolinoProgramStart &start, const std::function<void()> &startUp);

    QString Title() const;

    // Starts the toolkit, on the platform the front decided. The command line is ignored.
    // A platform that fails to start ends the program as an error outside event handling.
    void Initialize();

    // Constructs a form into reference; reference stays empty if construction fails. The
    // first form created is the main form, and closing it ends the program.
    template<typename Form>
    void CreateForm(Form *&reference)
    {
        reference = nullptr;
        auto *form = new Form();
        reference = form;
        adoptForm(form, [&reference] { reference = nullptr; });
    }

    TForm *MainForm() const;

    // Runs the event loop until Terminate() is called.
    void Run();
    // Asks the event loop to end; the caller carries on until its handler returns. The
    // forms' timers tick no more, not even a tick already posted.
    void Terminate();

protected:
    // Ends the program when the platform asks it to (the session ends), whatever is open.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void adoptForm(TForm *form, std::function<void()> clearReference);
    void bringFrontmostWindowForward();
    void terminateOnSignals();
    void end();

    struct OwnedForm
    {
        TForm *form;
        std::function<void()> clearReference;
    };

    const ArcolinoProgramStart &m_start;
    std::unique_ptr<Desktop::Integration> m_desktop;
    QString m_title;
    int m_argc = 1;
    char *m_argv[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> m_toolkit;
    std::vector<OwnedForm> m_forms;
    bool m_terminated = false;
};

extern TApplication *Application;

} // namespace Platform

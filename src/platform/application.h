// SPDX-License-Identifier: GPL-2.0-or-later
// TApplication, the application object: the title and the application window that
// carries the single-instance key, the creation of the forms, the event loop and the
// program's end. Application points to the one instance while the program runs.
#pragma once

#include "forms.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QApplication;

namespace Platform {

class InstanceGuard;

class TApplication : public QObject
{
    Q_OBJECT

public:
    // Creates the application window, captioned after the executable's name. The
    // toolkit does not start yet, so that handing over to another copy stays quick.
    explicit TApplication(const char *executablePath);
    ~TApplication() override;

    // Runs startUp as the program: an error that escapes it is shown in the
    // "Application Error" box and ends the program with exit code 1; otherwise the
    // program ends (every window hidden, the forms destroyed newest first) with code 0.
    static int execute(const char *executablePath, const std::function<void()> &startUp);

    QString Title() const;
    // Looks for another running copy of the program, then takes title as the title of
    // this copy, in one step that no other copy can come between. Returns whether
    // another copy was found.
    bool ClaimTitle(const QString &title);
    // Brings the copy that ClaimTitle() found to the front.
    void HandOver();

    // Starts the toolkit. The command line is ignored.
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
    // Asks the event loop to end; the caller carries on until its handler returns.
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

    QString m_executablePath;
    std::unique_ptr<InstanceGuard> m_instanceGuard;
    int m_argc = 1;
    char *m_argv[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> m_toolkit;
    std::vector<OwnedForm> m_forms;
    bool m_terminated = false;
};

extern TApplication *Application;

} // namespace Platform

// SPDX-License-Identifier: GPL-2.0-or-later
#include "dialogs.h"

#include "errors.h"
#include "forms.h"
#include "titlebar.h"
#include "windowactivation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <typeinfo>

using namespace Qt::StringLiterals;

namespace Platform {

namespace {

QString &dialogCaption()
{
    static QString caption = u"Arcolino"_s;
    return caption;
}

bool errorBoxOpen = false;

QString typeNameOf(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const Exception *>(&error))
        return QString::fromLatin1(own->typeName());
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status), &std::free);
    return QString::fromLatin1(status == 0 ? demangled.get() : typeid(error).name());
}

QString addressOf(const std::exception &error)
{
    const auto *own = dynamic_cast<const Exception *>(&error);
    const auto address = reinterpret_cast<quintptr>(own ? own->address() : nullptr);
    return u"%1"_s.arg(qulonglong(address), int(sizeof(quintptr) * 2), 16, QChar(u'0')).toUpper();
}

// A pressed button would otherwise stay down behind the modal box.
void cancelMouseCapture()
{
    if (QWidget *grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    const auto buttons = qApp->allWidgets();
    for (QWidget *widget : buttons) {
        if (auto *button = qobject_cast<QAbstractButton *>(widget); button && button->isDown())
            button->setDown(false);
    }
}

// The monitor that shows the active window, where the user is looking.
QRect monitorOfActiveWindow()
{
    const QWidget *active = QApplication::activeWindow();
    const QScreen *screen = active ? active->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

// QMessageBox works out its size only as it is shown, and then centres itself by its
// client area alone, without the frame and title bar. Once its size is known, and before
// it is mapped, this box is centred on its monitor by its outer frame instead.
// Once closed, the box gives the keyboard focus back to the window that had it before.
class CentredMessageBox : public QMessageBox
{
public:
    CentredMessageBox(Icon icon, const QString &caption, const QString &text)
        : QMessageBox(icon, caption, text, QMessageBox::Ok)
        , m_monitor(monitorOfActiveWindow())
        , m_previouslyActive(QApplication::activeWindow())
    { }

    void handFocusBack()
    {
        if (m_handOff && m_previouslyActive && !m_previouslyActive->isMinimized())
            m_handOff->giveTo(m_previouslyActive);
    }

    // The compositor's window is made as the box is shown; marked before the box's first
    // frame, it is placed as a dialog.
    void setVisible(bool visible) override
    {
        QMessageBox::setVisible(visible);
        if (visible)
            markModalDialog(this);
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);
        if (!event->spontaneous() && m_monitor.isValid())
            centreByFrame(this, m_monitor);
    }

    // Every way of closing the box comes here, while it still has the focus.
    void done(int result) override
    {
        m_handOff.emplace(this);
        QMessageBox::done(result);
    }

private:
    QRect m_monitor;
    QPointer<QWidget> m_previouslyActive;
    std::optional<FocusHandOff> m_handOff;
};

int runBox(QMessageBox::Icon icon, const QString &caption, const QString &text,
    Qt::WindowModality modality)
{
    CentredMessageBox box(icon, caption, text);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(modality);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    if (ownTitleBars())
        putOwnTitleBar(&box, TitleBarKind::MessageBox);
    const int result = box.exec();
    box.handFocusBack();
    return result;
}

} // namespace

QString errorBoxText(const QString &message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

QString messageOf(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const Exception *>(&error))
        return own->message();
    return QString::fromUtf8(error.what());
}

void showErrorBox(const std::exception &error)
{
    if (errorBoxOpen || !qApp)
        return;
    errorBoxOpen = true;
    cancelMouseCapture();
    runBox(QMessageBox::Critical, dialogCaption(), errorBoxText(messageOf(error)),
        Qt::ApplicationModal);
    errorBoxOpen = false;
}

QString applicationErrorText(const std::exception &error, const QString &module)
{
    const QString message = messageOf(error);
    // Concatenated rather than formatted, so that placeholders in the message stay.
    return u"Exception "_s + typeNameOf(error) + u" in module "_s + module + u" at "_s
        + addressOf(error) + u".\n"_s + message + (message.endsWith(u'.') ? u""_s : u"."_s);
}

void showApplicationError(const std::exception &error, const QString &module)
{
    const QString text = applicationErrorText(error, module);
    if (!qApp) {
        std::fprintf(stderr, "%s\n", qPrintable(text));
        return;
    }
    runBox(QMessageBox::Critical, u"Application Error"_s, text, Qt::ApplicationModal);
}

void ShowMessage(const QString &text)
{
    runBox(QMessageBox::NoIcon, dialogCaption(), text, Qt::ApplicationModal);
}

void setDialogCaption(const QString &caption)
{
    dialogCaption() = caption;
}

} // namespace Platform

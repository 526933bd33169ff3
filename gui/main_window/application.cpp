#include "application.h"
#include "main_window.h"

#include "window_room.h"

#include <QBackingStore>
#include <QPaintDevice>
#include <QProxyStyle>
#include <QWidget>
#include <QWindow>

#include <new>

namespace {

// Whether a paint event for `widget` has something to paint on: the pixels of its window,
// which the system may have failed to give (memory full as the window opened or grew). A
// widget painted without them paints through a painter that never began, which some of Qt's
// own widgets (a line edit's cursor) do not survive.
bool has_pixels(QWidget *widget)
{
    QBackingStore *store = widget->window()->backingStore();
    if (!store)
        return true;
    QPaintDevice *device = store->paintDevice();
    return device && device->paintEngine();
}

// Whether the event is the user's (a key, a click, a shortcut) or a call the program queued: one
// that ran out of memory did nothing the user asked for, which the console says.
bool asked_for(const QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::MetaCall: return true;
    default: return false;
    }
}

// The platform's style, but that widgets move at once: Qt makes an animation object for every
// move of a toolbar or dock (at every command, as the Stop button comes and goes), and its own
// end of one whose making ran out of memory crashes the program.
class ImmediateStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *data) const override
    {
        if (hint == QStyle::SH_Widget_Animation_Duration)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

} // namespace

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setStyle(new ImmediateStyle);
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        if (receiver->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(receiver);
            // Room for the pixels and the widgets of a window that opens (a menu, a tool tip, a
            // dialog of Qt's own); the dialogs of the program ask for theirs before they open.
            if (event->type() == QEvent::Show && widget->isWindow())
                make_room_for_window();
            else if (event->type() == QEvent::Paint && !has_pixels(widget))
                return true;
        }
        return QApplication::notify(receiver, event);
    } catch (const std::bad_alloc &) {
        // The main window's close by its frame, accepted (the window's own handler lets nothing
        // out), whose hiding or the end of the program that follows found memory full: the
        // program ends all the same, rather than live on without a window.
        if (event->type() == QEvent::Close && mainWindow && receiver == mainWindow->windowHandle())
            QCoreApplication::quit();
        if (asked_for(event) && mainWindow)
            mainWindow->noteOutOfMemory();
        return false;
    }
}

#include "window.h"

#include <QApplication>
#include <QGLFormat>

int main(int argc, char **argv)
{
    // The window shows no text, dialog or icon: the desktop's fonts, palette
    // and style would change nothing in it, so the toolkit need not load the
    // desktop's platform theme (GTK's under GNOME, Plasma's under KDE).
    QApplication::setDesktopSettingsAware(false);
    // The application object must exist before the OpenGL check can ask
    // the platform anything.
    QApplication app(argc, argv);

    if (!QGLFormat::hasOpenGL()) {
        qWarning("This system has no OpenGL support. Exiting.");
        return -1;
    }

    Window window;
    window.show();
    return app.exec();
}

#include "ui/shell/platform.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>

#ifdef ABONENTARY_HAVE_X11
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {
Platform *g_platform = nullptr;

#ifdef ABONENTARY_HAVE_X11
// The XKB group whose layout is Russian, from the layouts the desktop set up
// ("us,ru" makes it group 1); -1 when the user has none.
int russianGroup(Display *display)
{
    const Atom rulesAtom = XInternAtom(display, "_XKB_RULES_NAMES", True);
    if (rulesAtom == None)
        return -1;
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), rulesAtom, 0, 1024, False, XA_STRING, &type,
                           &format, &items, &remaining, &data) != Success ||
        !data)
        return -1;
    // Five NUL-separated fields: rules, model, layout, variant, options.
    const QByteArray raw(reinterpret_cast<const char *>(data), qsizetype(items));
    XFree(data);
    const QList<QByteArray> fields = raw.split('\0');
    if (fields.size() < 3)
        return -1;
    const QList<QByteArray> layouts = fields[2].split(',');
    for (int i = 0; i < layouts.size(); ++i) {
        if (layouts[i].trimmed() == "ru")
            return i;
    }
    return -1;
}
#endif
} // namespace

Platform::~Platform() = default;

void DesktopPlatform::selectRussianKeyboardLayout()
{
#ifdef ABONENTARY_HAVE_X11
    if (QGuiApplication::platformName() != u"xcb"_s)
        return;
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return;
    const int group = russianGroup(display);
    if (group >= 0) {
        XkbLockGroup(display, XkbUseCoreKbd, unsigned(group));
        XFlush(display);
    }
    XCloseDisplay(display);
#endif
}

bool DesktopPlatform::openUrl(const QUrl &url) { return QDesktopServices::openUrl(url); }

bool DesktopPlatform::startDetached(const QString &program, const QStringList &arguments)
{
    return QProcess::startDetached(program, arguments);
}

Platform &platform()
{
    static DesktopPlatform desktop;
    return g_platform ? *g_platform : desktop;
}

void setPlatform(Platform *replacement) { g_platform = replacement; }

} // namespace abonentary

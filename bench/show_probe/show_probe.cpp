// Tells the start-up benchmark when a program's first window is on the screen, without a line
// in the program for it: a Qt generic plugin, which QGuiApplication loads while it is being
// built when QT_QPA_GENERIC_PLUGINS names it (and QT_PLUGIN_PATH finds it). It writes to the
// descriptor KEM_SHOW_PROBE_FD, each line a CLOCK_MONOTONIC stamp in nanoseconds:
//   app <ns>                the application object is being built
//   shown <ns> <class>      the first top-level window was exposed and painted
#include <time.h>
#include <unistd.h>

#include <string>

#include <QApplication>
#include <QByteArray>
#include <QEvent>
#include <QGenericPlugin>
#include <QWidget>
#include <QWindow>

namespace {

long long monotonicNanoseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

class ShowProbe final : public QObject {
public:
    explicit ShowProbe(int fd) : fd_(fd) {
        report("app " + std::to_string(monotonicNanoseconds()));
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!shown_ && event->type() == QEvent::Expose) {
            auto* window = qobject_cast<QWindow*>(watched);
            if (window && window->isTopLevel() && window->isExposed()) {
                shown_ = true;
                // Queued: it runs once the expose is handled, which paints the whole window.
                QMetaObject::invokeMethod(
                    this, [this, window] { reportShown(window); }, Qt::QueuedConnection);
            }
        }
        return false;
    }

private:
    void reportShown(QWindow* window) {
        const long long now = monotonicNanoseconds();
        QByteArray name = window->metaObject()->className();
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->windowHandle() == window)
                name = widget->metaObject()->className();
        report("shown " + std::to_string(now) + " " + name.toStdString());
    }

    void report(const std::string& line) const {
        const std::string text = line + "\n";
        [[maybe_unused]] const ssize_t written = ::write(fd_, text.data(), text.size());
    }

    int fd_;
    bool shown_ = false;
};

}  // namespace

class ShowProbePlugin final : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "show_probe.json")

public:
    QObject* create(const QString& /*name*/, const QString& /*parameters*/) override {
        bool ok = false;
        const int fd = qEnvironmentVariableIntValue("KEM_SHOW_PROBE_FD", &ok);
        return ok ? new ShowProbe(fd) : nullptr;
    }
};

#include "show_probe.moc"

// Scripted tours: steps that act on the active dialog, run from the event loop.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/stringpath.h"
#include "platform/ui/automation.h"
#include "platform/ui/dialog.h"
#include "ui_p.h"

using namespace tellan::ui;
using namespace tellan::ui::detail;

namespace {

struct Step
{
    std::string verb;
    std::vector<std::string> args;   // words and quoted texts
    std::string line;
};

bool parse(const std::string& text, std::vector<Step>& steps, std::string& error)
{
    std::istringstream in(text);
    std::string line;
    int n = 0;
    static const std::vector<std::string> verbs = {"wait-dialog", "click", "key", "syscommand", "close", "wait-enabled", "expect-enabled",
                                                   "expect-disabled", "expect-text", "select", "check", "pause", "shot", "print", "quit", "timeout"};
    while (std::getline(in, line)) {
        ++n;
        Step s;
        s.line = line;
        size_t i = 0;
        std::vector<std::string> words;
        while (i < line.size()) {
            if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') { ++i; continue; }
            if (line[i] == '#') break;
            std::string w;
            if (line[i] == '"') {
                ++i;
                while (i < line.size() && line[i] != '"') w += line[i++];
                if (i >= line.size()) { error = "line " + std::to_string(n) + ": unterminated text"; return false; }
                ++i;
            } else {
                while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') w += line[i++];
            }
            words.push_back(w);
        }
        if (words.empty()) continue;
        s.verb = words[0];
        s.args.assign(words.begin() + 1, words.end());
        if (std::find(verbs.begin(), verbs.end(), s.verb) == verbs.end()) {
            error = "line " + std::to_string(n) + ": unknown step '" + s.verb + "'";
            return false;
        }
        steps.push_back(std::move(s));
    }
    return true;
}

CDialog* activeDialog()
{
    QWidget* w = QApplication::activeModalWidget();
    if (!w) w = QApplication::activeWindow();
    if (!w) {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && HandleFromWidget(top)) w = top;
    }
    return dynamic_cast<CDialog*>(WindowFromHandle(HandleFromWidget(w)));
}

int toInt(const std::string& s, bool& ok)
{
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    ok = end && !*end && !s.empty();
    return int(v);
}

class Tour : public QObject
{
public:
    Tour(std::vector<Step> steps, std::string name) : m_steps(std::move(steps)), m_name(std::move(name))
    {
        m_timer.setInterval(25);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start();
        m_clock.start();
    }

private:
    enum class R { Done, Wait, Fail };

    [[noreturn]] void fail(const std::string& why)
    {
        std::fprintf(stderr, "tour: failed: %s: %s\n", m_steps[m_at].line.c_str(), why.c_str());
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(3);
    }

    void tick()
    {
        if (m_busy) return;
        m_busy = true;
        while (m_at < m_steps.size()) {
            const R r = run(m_steps[m_at]);
            if (r == R::Wait) {
                if (m_clock.elapsed() > m_timeoutMs) fail("timed out");
                break;
            }
            if (r == R::Fail) fail(m_why);
            std::printf("tour: %s\n", m_steps[m_at].line.c_str());
            std::fflush(stdout);
            ++m_at;
            m_phase = 0;
            m_clock.restart();
            // Actions take effect through the event loop: look again on the next tick.
            break;
        }
        if (m_at >= m_steps.size()) {
            m_timer.stop();
            deleteLater();
        }
        m_busy = false;
    }

    QWidget* control(CDialog* d, const std::string& id)
    {
        bool ok = false;
        const int n = toInt(id, ok);
        if (!ok) { m_why = "not a control id: " + id; return nullptr; }
        QWidget* w = d ? WidgetFromHandle(d->GetDlgItemHandle(n)) : nullptr;
        if (!w) m_why = "no control " + id + " in the active dialog";
        return w;
    }

    R run(const Step& s)
    {
        CDialog* d = activeDialog();
        auto need = [&](size_t n) {
            if (s.args.size() < n) { m_why = "missing arguments"; return false; }
            return true;
        };
        if (s.verb == "timeout") {
            if (!need(1)) return R::Fail;
            m_timeoutMs = std::atoi(s.args[0].c_str()) * 1000;
            return R::Done;
        }
        if (s.verb == "print") {
            std::printf("%s\n", s.args.empty() ? "" : s.args[0].c_str());
            return R::Done;
        }
        if (s.verb == "quit") {
            std::fflush(stdout);
            std::_Exit(s.args.empty() ? 0 : std::atoi(s.args[0].c_str()));
        }
        if (s.verb == "pause") {
            if (!need(1)) return R::Fail;
            return m_clock.elapsed() >= std::atoi(s.args[0].c_str()) ? R::Done : R::Wait;
        }
        if (s.verb == "wait-dialog") {
            if (!need(1)) return R::Fail;
            bool ok = false;
            const int id = toInt(s.args[0], ok);
            return d && ok && int(d->templateId()) == id && d->IsWindowVisible() ? R::Done : R::Wait;
        }
        if (!d) return R::Wait;
        if (s.verb == "click") {
            if (!need(1)) return R::Fail;
            auto* b = qobject_cast<QAbstractButton*>(control(d, s.args[0]));
            if (!b) return R::Fail;
            if (!b->isEnabled()) { m_why = "control " + s.args[0] + " is disabled"; return R::Fail; }
            // Queued: a click that opens a modal dialog must not hold up the tour.
            QMetaObject::invokeMethod(b, &QAbstractButton::click, Qt::QueuedConnection);
            return R::Done;
        }
        if (s.verb == "select") {
            if (!need(2)) return R::Fail;
            auto* c = qobject_cast<QComboBox*>(control(d, s.args[0]));
            if (!c) return R::Fail;
            const int i = c->findText(QString::fromStdString(s.args[1]));
            if (i < 0) { m_why = "no entry " + s.args[1]; return R::Fail; }
            c->setCurrentIndex(i);
            QMetaObject::invokeMethod(c, [c, i] { emit c->activated(i); }, Qt::QueuedConnection);
            return R::Done;
        }
        if (s.verb == "check") {
            if (!need(3)) return R::Fail;
            auto* view = qobject_cast<QAbstractItemView*>(control(d, s.args[0]));
            if (!view) {
                if (m_why.empty()) m_why = "control " + s.args[0] + " is no list";
                return R::Fail;
            }
            bool okRow = false, okColumn = false;
            const QModelIndex index = view->model()->index(toInt(s.args[1], okRow), toInt(s.args[2], okColumn));
            if (!okRow || !okColumn || !index.isValid()) { m_why = "no cell " + s.args[1] + " " + s.args[2]; return R::Fail; }
            // A click in the cell's middle, where its check mark is, as the user gives it.
            view->scrollTo(index);
            const QPointF at = QRectF(view->visualRect(index)).center();
            const QPointF global = view->viewport()->mapToGlobal(at);
            QWidget* port = view->viewport();
            QCoreApplication::postEvent(port, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton,
                                                              Qt::LeftButton, Qt::NoModifier));
            QCoreApplication::postEvent(port, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton,
                                                              Qt::NoButton, Qt::NoModifier));
            return R::Done;
        }
        if (s.verb == "key") {
            if (!need(1)) return R::Fail;
            const QKeySequence seq(QString::fromStdString(s.args[0]));
            if (seq.isEmpty()) { m_why = "not a key: " + s.args[0]; return R::Fail; }
            const QKeyCombination k = seq[0];
            QWidget* target = QApplication::focusWidget();
            if (!target || target->window() != d->widget()) target = d->widget();
            QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, k.key(), k.keyboardModifiers()));
            QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, k.key(), k.keyboardModifiers()));
            return R::Done;
        }
        if (s.verb == "syscommand") {
            if (!need(1)) return R::Fail;
            const HWND h = d->m_hWnd;
            const UINT id = UINT(std::strtoul(s.args[0].c_str(), nullptr, 0));
            QTimer::singleShot(0, qApp, [h, id] { ::SendMessage(h, WM_SYSCOMMAND, id, 0); });
            return R::Done;
        }
        if (s.verb == "close") {
            QWidget* w = d->widget();
            QMetaObject::invokeMethod(w, &QWidget::close, Qt::QueuedConnection);
            return R::Done;
        }
        if (s.verb == "wait-enabled" || s.verb == "expect-enabled" || s.verb == "expect-disabled") {
            if (!need(1)) return R::Fail;
            const bool want = s.verb != "expect-disabled";
            for (const auto& id : s.args) {
                QWidget* w = control(d, id);
                if (!w) return R::Fail;
                if (w->isEnabled() != want) {
                    if (s.verb == "wait-enabled") return R::Wait;
                    m_why = "control " + id + (want ? " is disabled" : " is enabled");
                    return R::Fail;
                }
            }
            return R::Done;
        }
        if (s.verb == "expect-text") {
            if (!need(2)) return R::Fail;
            bool ok = false;
            const int id = toInt(s.args[0], ok);
            CString text;
            d->GetDlgItemText(id, text);
            if (ToUtf8(text) != s.args[1]) {
                m_why = "control " + s.args[0] + " shows \"" + ToUtf8(text) + "\"";
                return R::Fail;
            }
            return R::Done;
        }
        if (s.verb == "shot") {
            if (!need(1)) return R::Fail;
            QWidget* w = d->widget();
            QWindow* win = w ? w->windowHandle() : nullptr;
            if (!win || !win->isExposed()) return R::Wait;
            // Paint first, let the window system show it, then read the screen.
            if (m_phase == 0) {
                w->repaint();
                m_phase = 1;
                return R::Wait;
            }
            if (m_phase < 4) {   // a few ticks for the server to compose the window
                ++m_phase;
                return R::Wait;
            }
            QPixmap shot;
            if (QScreen* screen = w->screen()) shot = screen->grabWindow(w->winId());
            if (shot.isNull()) shot = w->grab();
            const QString file = QString::fromStdString(s.args[0]);
            QDir().mkpath(QFileInfo(file).absolutePath());
            if (!shot.save(file, "PNG")) { m_why = "cannot write " + s.args[0]; return R::Fail; }
            std::printf("screenshot: %s\n", s.args[0].c_str());
            return R::Done;
        }
        m_why = "unknown step";
        return R::Fail;
    }

    std::vector<Step> m_steps;
    std::string m_name;
    std::string m_why;
    size_t m_at = 0;
    int m_phase = 0;
    qint64 m_timeoutMs = 20000;
    bool m_busy = false;
    QTimer m_timer;
    QElapsedTimer m_clock;
};

} // namespace

namespace tellan::ui {

bool StartTourText(const std::string& text, const std::string& name)
{
    std::vector<Step> steps;
    std::string error;
    if (!parse(text, steps, error)) {
        std::fprintf(stderr, "tour: %s: %s\n", name.c_str(), error.c_str());
        return false;
    }
    if (!QCoreApplication::instance()) return false;
    auto* tour = new Tour(std::move(steps), name);
    tour->setParent(QCoreApplication::instance());
    return true;
}

bool StartTour(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "tour: cannot read %s\n", path.c_str());
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return StartTourText(text.str(), path);
}

} // namespace tellan::ui

// Window handles and posted messages: order across threads, windows that go, the queue cap,
// timers.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

#include "platform/gdi/targets.h"
#include "platform/ui/wnd.h"
#include "ui_support.h"

using namespace tellan::ui;

namespace {

// Numbers from WM_USER up are free for a program's own messages.
constexpr UINT WM_SAMPLE = WM_USER + 1;

// A window of ours around a plain widget that records the messages it gets.
class Recorder : public CWnd
{
public:
    Recorder() : m_widget(std::make_unique<QWidget>())
    {
        Attach(m_widget.get());
        // Handlers run while the test pumps events, not in the posting thread, so got needs no
        // lock. The result 1 differs from the 0 that SendMessage gives for a dead handle.
        onMessage(WM_SAMPLE, [this](WPARAM w, LPARAM l) {
            got.emplace_back(int(w), int(l));
            return LRESULT(1);
        });
    }
    // Members are destroyed before the base class, so the window has to let go of the widget here,
    // while m_widget still holds it.
    ~Recorder() override { Detach(); }
    void OnTimer(UINT_PTR id) override { timers.push_back(id); }
    // The wParam and lParam of each message, in order of delivery.
    std::vector<std::pair<int, int>> got;
    std::vector<UINT_PTR> timers;
    std::unique_ptr<QWidget> m_widget;
};

// Delivers posted events until pred holds (or a generous bound passes).
template <class Pred>
bool pumpUntil(Pred pred, int ms = 10000)
{
    // The condition is tested before the first round, so one that already holds costs nothing. It
    // is tested once more at the end, so the result tells whether it holds, not whether time was
    // left.
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return pred();
}

class Messages : public ::testing::Test
{
protected:
    void SetUp() override { tellan::test::app(); }
};

TEST_F(Messages, HandlesResolveOnlyToLiveWindowsOfOurs)
{
    // Counted as a difference, because windows from elsewhere in the process may be alive.
    const std::size_t before = LiveWindowCount();
    HWND h = nullptr;
    {
        Recorder r;
        // The copy outlives the recorder, so the same number can be tried again once its window is
        // gone.
        h = r.m_hWnd;
        ASSERT_NE(h, nullptr);
        EXPECT_TRUE(IsWindow(h));
        EXPECT_EQ(WindowFromHandle(h), &r);
        EXPECT_EQ(WidgetFromHandle(h), r.m_widget.get());
        EXPECT_EQ(HandleFromWidget(r.m_widget.get()), h);
        EXPECT_EQ(BackingWidgetFromHandle(h), nullptr);   // a plain widget keeps no image
        // A handle is a number of the registry, not the object's address.
        EXPECT_NE(reinterpret_cast<void*>(h), static_cast<void*>(&r));
        EXPECT_NE(reinterpret_cast<void*>(h), static_cast<void*>(r.m_widget.get()));
        EXPECT_EQ(LiveWindowCount(), before + 1);
    }
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(WindowFromHandle(h), nullptr);
    EXPECT_EQ(WidgetFromHandle(h), nullptr);
    EXPECT_FALSE(PostMessage(h, WM_SAMPLE, 1, 2));
    EXPECT_EQ(SendMessage(h, WM_SAMPLE, 1, 2), 0);
    // These are looked up as numbers and not followed as addresses, so arbitrary values must
    // simply find nothing.
    for (HWND bogus : {HWND(nullptr), reinterpret_cast<HWND>(std::uintptr_t(1)), reinterpret_cast<HWND>(std::uintptr_t(0xDEADBEEF))}) {
        EXPECT_FALSE(IsWindow(bogus));
        EXPECT_EQ(WindowFromHandle(bogus), nullptr);
        EXPECT_EQ(BackingWidgetFromHandle(bogus), nullptr);
    }
    EXPECT_EQ(LiveWindowCount(), before);

    // A backing widget is found as such; a widget deleted under its window takes the handle.
    CWnd frame;
    auto* backing = new CBackingWidget;
    ASSERT_TRUE(frame.Attach(backing));
    EXPECT_EQ(BackingWidgetFromHandle(frame.m_hWnd), backing);
    const HWND fh = frame.m_hWnd;
    // The widget goes first here and the CWnd stays. The registry entry goes with the widget and
    // the window's own m_hWnd is reset, which is why the old value was kept in fh.
    delete backing;
    EXPECT_FALSE(IsWindow(fh));
    EXPECT_EQ(frame.m_hWnd, nullptr);
}

TEST_F(Messages, PostsFromAnotherThreadArriveInOrder)
{
    Recorder r;
    const HWND h = r.m_hWnd;
    // Below the queue's limit of ten thousand: nothing is delivered until the producer has been
    // joined, so all 5000 posts have to fit at once.
    constexpr int kCount = 5000;
    std::thread producer([h] {
        for (int i = 0; i < kCount; ++i) ASSERT_TRUE(PostMessage(h, WM_SAMPLE, WPARAM(i), LPARAM(-i)));
    });
    producer.join();
    ASSERT_TRUE(pumpUntil([&] { return r.got.size() == size_t(kCount); }));
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(r.got[size_t(i)], std::make_pair(i, -i));
    EXPECT_EQ(PendingPosts(h), 0u);
}

TEST_F(Messages, TheQueueHoldsTenThousandAndRefusesTheNext)
{
    Recorder r;
    const HWND h = r.m_hWnd;
    // RefusedPosts counts for one window, but this total runs on across windows, so only its
    // growth is compared.
    const auto totalBefore = TotalRefusedPosts();
    // The test thread waits in join and delivers nothing meanwhile, so the queue fills exactly to
    // its limit. The two extra posts carry 99999 to tell them from the accepted ones.
    std::thread producer([h] {
        for (int i = 0; i < int(kMaxPostedMessages); ++i) ASSERT_TRUE(PostMessage(h, WM_SAMPLE, WPARAM(i), 0));
        EXPECT_FALSE(PostMessage(h, WM_SAMPLE, 99999, 0));
        EXPECT_FALSE(PostMessage(h, WM_SAMPLE, 99999, 0));
    });
    producer.join();
    EXPECT_EQ(PendingPosts(h), kMaxPostedMessages);
    EXPECT_EQ(RefusedPosts(h), 2u);
    EXPECT_EQ(TotalRefusedPosts(), totalBefore + 2);
    ASSERT_TRUE(pumpUntil([&] { return r.got.size() == kMaxPostedMessages; }));
    // The last message is the last accepted one, 9999, so a refused post has not pushed out an
    // older one.
    EXPECT_EQ(r.got.back().first, int(kMaxPostedMessages) - 1);
    // Delivered messages make room again.
    EXPECT_TRUE(PostMessage(h, WM_SAMPLE, 7, 0));
    ASSERT_TRUE(pumpUntil([&] { return r.got.size() == kMaxPostedMessages + 1; }));
}

TEST_F(Messages, MessagesToAWindowThatWentAreDropped)
{
    auto r = std::make_unique<Recorder>();
    const HWND h = r->m_hWnd;
    bool delivered = false;
    // Writes to a local of the test instead of the recorder, so the result can still be read after
    // the window is destroyed.
    r->onMessage(WM_SAMPLE, [&](WPARAM, LPARAM) { delivered = true; return LRESULT(0); });
    ASSERT_TRUE(PostMessage(h, WM_SAMPLE, 1, 0));
    r.reset();   // gone before its message is delivered
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(delivered);
    EXPECT_FALSE(PostMessage(h, WM_SAMPLE, 2, 0));
}

TEST_F(Messages, PostingWhileTheWindowIsDestroyedIsSafe)
{
    // A producer thread floods windows that the user-interface thread destroys meanwhile.
    for (int round = 0; round < 20; ++round) {
        auto r = std::make_unique<Recorder>();
        const HWND h = r->m_hWnd;
        // started makes sure that at least one post was made before the window goes. stop is set
        // only after reset has returned, so the flood overlaps the destruction, and the hundred
        // posts after it all meet a dead handle.
        std::atomic<bool> started{false}, stop{false};
        std::atomic<int> refusedAfter{0};
        std::thread producer([&] {
            int i = 0;
            while (!stop) {
                PostMessage(h, WM_SAMPLE, WPARAM(i++), 0);
                started = true;
            }
            // Once the window is gone every post fails.
            for (int k = 0; k < 100; ++k) refusedAfter += PostMessage(h, WM_SAMPLE, 0, 0) ? 0 : 1;
        });
        while (!started) std::this_thread::yield();
        // Delivers some messages while the producer goes on posting, so the window is destroyed
        // with its queue in use.
        QCoreApplication::processEvents();
        r.reset();
        stop = true;
        // The producer uses the locals of this round by reference and must end before they do.
        producer.join();
        QCoreApplication::processEvents();
        EXPECT_EQ(refusedAfter.load(), 100);
        EXPECT_FALSE(IsWindow(h));
    }
}

TEST_F(Messages, TimersTickUntilKilledOrTheWindowGoes)
{
    Recorder r;
    // SetTimer answers with the id it was given, so 0 can stand for failure.
    EXPECT_EQ(r.SetTimer(1, 5), 1u);
    EXPECT_EQ(r.SetTimer(2, 5), 2u);
    EXPECT_EQ(r.SetTimer(0, 5), 0u);   // id 0 is no timer
    ASSERT_TRUE(pumpUntil([&] {
        return std::count(r.timers.begin(), r.timers.end(), 1u) >= 2 && std::count(r.timers.begin(), r.timers.end(), 2u) >= 2;
    }));
    EXPECT_TRUE(r.KillTimer(1));
    EXPECT_FALSE(r.KillTimer(1));
    // Ticks from before the kill are forgotten. Two new ticks of timer 2 then show that enough
    // time has passed for timer 1 to have ticked, had it still been running.
    r.timers.clear();
    ASSERT_TRUE(pumpUntil([&] { return std::count(r.timers.begin(), r.timers.end(), 2u) >= 2; }));
    EXPECT_EQ(std::count(r.timers.begin(), r.timers.end(), 1u), 0);
    CWnd none;
    // A window with nothing attached has no handle to hang a timer on.
    EXPECT_EQ(none.SetTimer(1, 5), 0u);
}

} // namespace

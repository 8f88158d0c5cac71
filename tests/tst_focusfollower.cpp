/*
 * Plays timed focus changes into a kv::FocusFollower and compares the window it reports after each
 * one. The rows of follows_data() are whole timelines, and follows() runs a row through a single
 * follower, so the answer at one step depends on the steps before it. The clock is read once and
 * later times are computed from it, so a 9 s timeline takes no real waiting.
 */
#include "replay/FocusFollower.h"

#include <QtTest>

namespace {

using namespace std::chrono_literals;

// What the focus does, a step every `at` milliseconds from the start: the window with the focus
// (0 for one of the program's own), and the window recorded after it.
struct Step {
    // Counted from the start of the row, not from the step before, so 1000 followed by 4000 means
    // 3 s apart.
    int at;
    std::uint32_t focused;
    std::uint32_t recorded;
};

} // namespace

Q_DECLARE_METATYPE(QList<Step>)

class TestFocusFollower : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void follows_data();
    void follows();
};

void TestFocusFollower::follows_data()
{
    QTest::addColumn<QList<Step>>("steps");

    constexpr std::uint32_t game = 0x400001, chat = 0x600001, second = 0x800001;
    QTest::newRow("the first window is the game at once") << QList<Step>{{0, game, game}};
    QTest::newRow("nothing before any window") << QList<Step>{{0, 0, 0}, {100, game, game}};
    QTest::newRow("a glance at a chat records nothing, then the game again")
        << QList<Step>{{0, game, game}, {1000, chat, 0}, {1300, chat, 0}, {1350, game, game}};
    QTest::newRow("typing a bug in the program's own window stays on the game")
        << QList<Step>{{0, game, game}, {500, 0, game}, {9000, 0, game}};
    // The limit is inclusive: 2.9 s after the change at 1000 nothing is recorded yet, at exactly 3
    // s the window is.
    QTest::newRow("a window that keeps the focus for 3 s is followed")
        << QList<Step>{{0, game, game}, {1000, second, 0}, {3900, second, 0}, {4000, second, second}};
    // At 5000 the chat was first seen 4 s ago, but only 1.9 s have passed since it came back at
    // 3100, so it is not recorded.
    QTest::newRow("the settling starts anew when the focus comes back between")
        << QList<Step>{{0, game, game}, {1000, chat, 0}, {3000, game, game}, {3100, chat, 0}, {5000, chat, 0}};
    QTest::newRow("a window recorded before is taken back at once")
        << QList<Step>{{0, game, game}, {1000, second, 0}, {4000, second, second}, {5000, game, game},
                       {6000, second, second}};
    QTest::newRow("the program's own window between two windows does not settle the other")
        << QList<Step>{{0, game, game}, {1000, chat, 0}, {2000, 0, game}, {3500, chat, 0}, {6500, chat, chat}};
}

void TestFocusFollower::follows()
{
    QFETCH(QList<Step>, steps);

    kv::FocusFollower follower(3s);
    const auto start = kv::FocusFollower::Clock::now();
    for (const Step &step : steps)
        QCOMPARE(follower.update(step.focused, start + std::chrono::milliseconds(step.at)), step.recorded);
}

QTEST_GUILESS_MAIN(TestFocusFollower)
#include "tst_focusfollower.moc"

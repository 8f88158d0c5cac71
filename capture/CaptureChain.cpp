/*
 * Walks the owned methods in vector order and returns at the first picture that is neither null
 * nor blank. Each method passed over leaves a line in the outcome, and these lines, joined, become
 * the detail of the failure notice. The chain keeps nothing between captures, so every call starts
 * again from the first method.
 */
#include "capture/CaptureChain.h"

#include "capture/ScreenGrabber.h"

namespace kv {

CaptureChain::CaptureChain(std::vector<std::unique_ptr<CaptureMethod>> methods, Subject subject)
    : m_methods(std::move(methods)), m_subject(subject)
{
}

CaptureChain::Outcome CaptureChain::capture()
{
    Outcome outcome;
    bool black = false;
    QStringList available;
    for (const std::unique_ptr<CaptureMethod> &method : m_methods) {
        // An empty reason means the method can be used; only then is it asked to grab.
        if (const QString why = method->unavailable(); !why.isEmpty()) {
            outcome.tried << method->name() + QStringLiteral(": ") + why;
            continue;
        }
        available << method->name();
        const CaptureMethod::Attempt attempt = method->grab();
        if (attempt.image.isNull()) {
            outcome.tried << method->name() + QStringLiteral(": ")
                                 + (attempt.failure.isEmpty() ? QStringLiteral("окно не прочитано") : attempt.failure);
            continue;
        }
        if (ScreenGrabber::isBlank(attempt.image)) {
            // Stays set even if a later method returns no picture, so one blank result decides the
            // notice below.
            black = true;
            outcome.tried << method->name() + QStringLiteral(": картинка одного цвета");
            continue;
        }
        // On success the failure text stays empty, while tried still lists the methods passed over
        // before this one.
        outcome.image = attempt.image;
        outcome.method = method->name();
        return outcome;
    }
    const QString tried = outcome.tried.join(QStringLiteral("; "));
    // Blank is tested before availability: with one method unavailable and another blank, the
    // tester reads about the single colour.
    if (black && m_subject == Subject::Screen)
        outcome.failure = QStringLiteral("Снимок экрана не сделан: экран под указателем без окон Kvetchpad одного "
                                         "цвета (%1).")
                              .arg(tried);
    else if (black)
        outcome.failure = QStringLiteral("Снимок экрана не сделан: окно игры снимается только одним цветом (%1). Так бывает, "
                                         "когда игра занимает экран в исключительном полноэкранном режиме: переключите "
                                         "её в оконный режим без рамки и нажмите клавишу снимка снова.")
                              .arg(tried);
    else if (available.isEmpty())
        outcome.failure = QStringLiteral("Снимок экрана не сделан: эта система не даёт прочитать окно ни одним способом (%1).")
                              .arg(tried);
    else
        outcome.failure = QStringLiteral("Снимок экрана не сделан: %1 не удалось прочитать (%2).")
                              .arg(m_subject == Subject::Screen ? QStringLiteral("экран") : QStringLiteral("окно игры"), tried);
    return outcome;
}

} // namespace kv

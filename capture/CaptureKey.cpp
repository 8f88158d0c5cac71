#include "capture/CaptureKey.h"

#include "base/Failure.h"
#include "capture/CapturePlatform.h"

namespace kv {

namespace {

QKeySequence &currentKey()
{
    static QKeySequence keys = defaultCaptureKey();
    return keys;
}

QKeySequence &currentClipKey()
{
    static QKeySequence keys = defaultClipKey();
    return keys;
}

// A key that types nothing and that games leave alone, so that it may be the capture key on its
// own (or with Shift): every other key needs Ctrl, Alt or Meta, or it would be taken from the
// text a tester types (with "H" as the key, typing "hello" would lose its "h" to a capture).
bool standsAlone(int key)
{
    return key == Qt::Key_Pause || key == Qt::Key_Print || key == Qt::Key_ScrollLock
        || (key >= Qt::Key_F1 && key <= Qt::Key_F24);
}

} // namespace

QKeySequence defaultCaptureKey()
{
    return QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_S);
}

QKeySequence defaultClipKey()
{
    return QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_C);
}

QKeySequence clipKey()
{
    return currentClipKey();
}

void setClipKey(const QKeySequence &keys)
{
    currentClipKey() = keys;
}

QKeySequence captureKey()
{
    return currentKey();
}

void setCaptureKey(const QKeySequence &keys)
{
    currentKey() = keys;
}

QKeySequence parseCaptureKey(const QString &text)
{
    const QKeySequence keys = QKeySequence::fromString(text, QKeySequence::PortableText);
    const auto refuse = [&text](const QString &why) {
        return Failure(QStringLiteral("the capture key \"%1\" cannot be used: %2").arg(text, why));
    };
    if (keys.isEmpty() || keys[0].key() == Qt::Key_unknown)
        throw refuse(QStringLiteral("it is not a key combination"));
    if (keys.count() != 1)
        throw refuse(QStringLiteral("give one combination, not a sequence of them"));
    const QKeyCombination combination = keys[0];
    if (combination.keyboardModifiers() & ~(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        throw refuse(QStringLiteral("only Ctrl, Alt, Shift and Meta can be held with the key"));
    if (!canGrabKey(combination))
        throw refuse(QStringLiteral("that key cannot be grabbed"));
    const Qt::KeyboardModifiers chord = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (!(combination.keyboardModifiers() & chord) && !standsAlone(int(combination.key())))
        throw refuse(QStringLiteral("it needs Ctrl, Alt or Meta, unless it is Pause, Print, Scroll Lock "
                                    "or F1 to F24, which type nothing"));
    return keys;
}

} // namespace kv

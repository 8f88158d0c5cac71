#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace kv {

// Turns a text, fed piece by piece, into its lines each followed by CR LF: CR LF is one break,
// any other CR or LF a break by itself, a break at the very end starts no further line, and an
// empty text has no lines. A CR is passed on at once and its LF supplied when the next byte
// shows whether one follows, so no piece waits for the next. Where the pieces are cut makes no
// difference to the result.
class LineBreaks {
public:
    explicit LineBreaks(qsizetype pieceSize = 4096) : m_pieceSize(pieceSize) {}

    // The piece as it goes into the new text, valid until the next call. Usually the bytes need
    // no change: then the piece itself comes back, checked in fixed-size runs that the compiler
    // turns into vector code, as a whole report passes through here on every append.
    QByteArrayView convert(QByteArrayView piece);

    // What the end of the text still needs: the LF of a last CR, or a whole line break.
    QByteArrayView finish() const;

private:
    bool onlyCrLf(const unsigned char *p, size_t n) const;

    qsizetype m_pieceSize;
    QByteArray m_converted;
    bool m_pendingCr = false;
    bool m_seen = false;
    char m_last = 0;
};

} // namespace kv

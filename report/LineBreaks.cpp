/*
 * Normalises the line breaks of a text that arrives in pieces. convert() first tests whether a
 * piece can pass as it is and rewrites it into m_converted only if not. A CR still owed its LF is
 * remembered between calls, and finish() must follow the last piece to settle it.
 */
#include "report/LineBreaks.h"

namespace kv {

QByteArrayView LineBreaks::convert(QByteArrayView piece)
{
    if (piece.isEmpty())
        return {};
    const bool unchanged = onlyCrLf(reinterpret_cast<const unsigned char *>(piece.data()), size_t(piece.size()));
    m_seen = true;
    m_last = piece.back();
    if (unchanged) {
        // onlyCrLf() does not judge a final CR, so its LF is left to the next piece or to
        // finish().
        m_pendingCr = m_last == '\r';
        return piece;
    }
    // The worst case doubles each byte and adds the LF owed from the piece before.
    if (m_converted.capacity() < 2 * m_pieceSize + 1)
        m_converted.reserve(2 * m_pieceSize + 1);
    m_converted.clear();
    for (const char c : piece) {
        if (m_pendingCr) {
            m_pendingCr = false;
            m_converted += '\n';
            if (c == '\n')
                continue;
        }
        if (c == '\r') {
            m_converted += '\r';
            m_pendingCr = true;
        } else if (c == '\n') {
            m_converted += "\r\n";
        } else {
            m_converted += c;
        }
    }
    return m_converted;
}

QByteArrayView LineBreaks::finish() const
{
    if (m_pendingCr)
        return "\n";
    if (m_seen && m_last != '\n')
        return "\r\n";
    return {};
}

// A byte must be CR exactly when the next one is LF, across pieces too.
bool LineBreaks::onlyCrLf(const unsigned char *p, size_t n) const
{
    // An owed LF must open this piece, and an LF may open it only if one is owed.
    if (m_pendingCr != (p[0] == '\n'))
        return false;
    constexpr size_t run = 1024;
    size_t i = 0;
    for (; i + run < n; i += run) {
        unsigned char mismatch = 0;
        for (size_t k = 0; k < run; ++k)
            mismatch |= (unsigned char)((p[i + k] == '\r') ^ (p[i + k + 1] == '\n'));
        if (mismatch)
            return false;
    }
    for (; i + 1 < n; ++i) {
        if ((p[i] == '\r') != (p[i + 1] == '\n'))
            return false;
    }
    return true;
}

} // namespace kv

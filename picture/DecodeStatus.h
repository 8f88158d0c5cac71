#pragma once

#include <QString>

namespace kv {

// What a C decoding library said about a step: the kind of outcome, the library's own code
// (libjpeg's message number, libwmf's or libemf2svg's return value) and its text. The C++
// picture classes turn a failed status into the message the tester sees.
struct DecodeStatus {
    enum class Kind {
        Ok,
        ShortFile,    // the data ends before the library has what it needs
        ReadError,    // the file could not be read
        BadSignature, // not the format at all
        LibraryError, // the library refused the data: code and text are its own
        OutOfMemory,
        TooManyScans, // a progressive JPEG that would take too long
        OverBudget    // the work would take more records, output or time than allowed
    };

    Kind kind = Kind::Ok;
    int code = 0;
    QString text;

    bool ok() const { return kind == Kind::Ok; }

    static DecodeStatus failed(Kind kind, int code = 0, const QString &text = QString())
    {
        return DecodeStatus{kind, code, text};
    }
};

} // namespace kv

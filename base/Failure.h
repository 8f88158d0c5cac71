#pragma once

#include <QString>
#include <stdexcept>

namespace kv {

// A failed operation of the program. The message is the exact text the tester sees in the
// error box (before the box's own period rule is applied).
class Failure : public std::runtime_error {
public:
    explicit Failure(const QString &message);
    const QString &message() const noexcept { return m_message; }

private:
    QString m_message;
};

// A report header write refused by the operating system; the code is the error number
// whose text the message carries.
class InOutError : public Failure {
public:
    // The number the system gives a file that another program holds.
    static constexpr int sharingViolation = 32;

    explicit InOutError(int code);
    int code() const noexcept { return m_code; }
    static QString textFor(int code);
    static int codeForErrno(int err);

private:
    int m_code;
};

// A file that could not be opened for reading: "Cannot open file "<path>". <reason>".
class FileOpenError : public Failure {
public:
    FileOpenError(const QString &absolutePath, int err);
};

// A file that could not be created for writing: "Cannot create file "<path>". <reason>".
class FileCreateError : public Failure {
public:
    FileCreateError(const QString &absolutePath, int err);
};

// The report folder no longer where the program found it: removed, or its path now leads
// elsewhere. The path is the one the folder had.
class FolderGoneError : public Failure {
public:
    enum class Reason { Removed, Moved };
    FolderGoneError(const QString &folderPath, Reason reason);
};

// "Stream write error" / "Stream read error".
class StreamError : public Failure {
public:
    using Failure::Failure;
    static StreamError writeError();
    static StreamError readError();
};

// A picture that cannot be read as the kind its extension names.
class PictureError : public Failure {
public:
    using Failure::Failure;
};

// The message of the exception being handled; only for use inside a catch block. The one place
// that turns any escaped exception into the text the tester sees.
QString currentFailureMessage();

// The operating system's description of an error number, with trailing blanks, line breaks
// and periods removed.
QString systemErrorText(int err);

} // namespace kv

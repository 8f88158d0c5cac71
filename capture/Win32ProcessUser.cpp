/*
 * Tells whether the process at the other end of a named pipe runs as this program's user. The way
 * goes from the pipe to a process id, to that process's token and to the bytes of its SID, which
 * are then compared. A step that fails yields an empty result or false, so an unknown user does
 * not match.
 */
#include "capture/Win32ProcessUser.h"

#include <windows.h>

#include <sddl.h>

#include <memory>

namespace kv::Win32ProcessUser {

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

QByteArray tokenUser(HANDLE process)
{
    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &rawToken))
        return {};
    const Handle token(rawToken);
    DWORD size = 0;
    // Called without a buffer only to learn the size; the call is expected to fail, so the size is
    // tested and not the result.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0)
        return {};
    QByteArray buffer(qsizetype(size), '\0');
    if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
        return {};
    const auto *user = reinterpret_cast<const TOKEN_USER *>(buffer.constData());
    if (!IsValidSid(user->User.Sid))
        return {};
    // The SID pointer leads into the local buffer, so its bytes are copied out.
    return QByteArray(static_cast<const char *>(user->User.Sid), qsizetype(GetLengthSid(user->User.Sid)));
}

} // namespace

QByteArray sidOf(std::uint32_t processId)
{
    // The pseudo handle of the own process needs neither opening nor closing.
    if (processId == GetCurrentProcessId())
        return tokenUser(GetCurrentProcess());
    const Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (!process)
        return {};
    return tokenUser(process.get());
}

QString currentText()
{
    QByteArray sid = tokenUser(GetCurrentProcess());
    if (sid.isEmpty())
        return {};
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<PSID>(sid.data()), &text))
        return {};
    const QString result = QString::fromWCharArray(text);
    LocalFree(text);
    return result;
}

// SIDs have one binary form, so equal bytes are the same user (what EqualSid compares).
bool pipePeerIsThisUser(std::intptr_t pipe, bool client)
{
    ULONG processId = 0;
    const auto handle = reinterpret_cast<HANDLE>(pipe);
    const BOOL known = client ? GetNamedPipeClientProcessId(handle, &processId)
                              : GetNamedPipeServerProcessId(handle, &processId);
    if (!known || processId == 0)
        return false;
    const QByteArray peer = sidOf(processId);
    // Two unreadable users would both be empty and compare equal, hence the test for emptiness.
    return !peer.isEmpty() && peer == sidOf(GetCurrentProcessId());
}

} // namespace kv::Win32ProcessUser

#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace kv::Win32ProcessUser {

// The user a process runs as: the SID of its token's user, as bytes; empty when the process is
// gone or its token cannot be read.
QByteArray sidOf(std::uint32_t processId);
// The user this program runs as, as "S-1-5-21-…"; empty when the token cannot be read.
QString currentText();

// Whether the program at the other end of a named pipe runs as this program's user. `pipe` is
// the pipe's handle; `client` says which end the other program holds.
bool pipePeerIsThisUser(std::intptr_t pipe, bool client);

} // namespace kv::Win32ProcessUser

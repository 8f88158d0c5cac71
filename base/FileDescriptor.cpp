/*
 * Gives an open file one owner: a move leaves -1 behind, so the source's destructor cannot close
 * the descriptor again.
 */
#include "base/FileDescriptor.h"

#include <utility>

namespace kv {

FileDescriptor::~FileDescriptor()
{
    close();
}

FileDescriptor::FileDescriptor(FileDescriptor &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
{
}

FileDescriptor &FileDescriptor::operator=(FileDescriptor &&other) noexcept
{
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

} // namespace kv

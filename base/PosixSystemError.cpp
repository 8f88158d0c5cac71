/*
 * Gives the C library's text for an errno value, decoded from the locale's encoding.
 */
#include "base/SystemError.h"

#include <cstring>

namespace kv::SystemError {

QString description(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

} // namespace kv::SystemError

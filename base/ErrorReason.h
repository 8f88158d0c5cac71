#pragma once

#include <QString>

namespace kv {

// The tester's own words for an error number, where a message is Russian throughout: the
// system's descriptions follow its locale, which is English on most testers' machines. A
// sentence without a final period, as systemErrorText() gives; a number the program does not
// expect is named by its value.
QString errorReason(int err);

} // namespace kv

#pragma once

#include "tracker/TrackerProfile.h"

#include <memory>
#include <optional>

class QSettings;

namespace kv {

// The tracker profile in the user's configuration (~/.config/kvetchpad/kvetchpad.conf, group
// "tracker"). The token is never written here: it lives in the keyring (TokenStore).
namespace TrackerSettings {

// The user's configuration file, the same for every run.
std::unique_ptr<QSettings> open();

// The saved profile; none when nothing is saved or what is saved no longer parses.
std::optional<TrackerProfile> load(QSettings &settings);
// Throws Failure when the configuration cannot be written.
void save(QSettings &settings, const TrackerProfile &profile);

} // namespace TrackerSettings
} // namespace kv

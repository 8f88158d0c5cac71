#pragma once

#include "tracker/TrackerQueue.h"
#include "tracker/TrackerProfile.h"

#include <QString>

#include <memory>
#include <optional>

// The run's tie to the team's tracker: which profile the lists of this run go to (the one
// given by --tracker for this run, else the saved one when it sends new lists) and the token
// it sends with.
namespace TrackerLink {

// `--tracker=KIND:ADDRESS`: this run's profile, whatever is saved; its severity mapping is the
// saved one's when the saved profile names the same project.
void setRunProfile(const kv::TrackerProfile &profile);
// The profile lists go to now; none when bugs stay in the folder only.
std::optional<kv::TrackerProfile> activeProfile();
// What names the profile's token in the keyring: its kind and project address.
QString account(const kv::TrackerProfile &profile);
// The hand-off of the report folder `folder`, sending to the active profile; null when none is
// active. One lives for the whole run, so the bugs of a finished list go on being sent after
// its window has closed; made at start-up already, it resumes what an earlier run left. When
// the folder's outbox cannot be used, null with `problem` set.
kv::TrackerQueue *handOff(const QString &folder, QString *problem = nullptr);
// The "Трекер" window saved a profile or token: the running hand-off sends with the active
// profile and its token from now on, bugs it holds back for a refused token included. With no
// active profile left it goes on as it was.
void useSavedProfile();
// Stops the hand-off before the program ends; what is unsent stays in the outbox.
void release();

} // namespace TrackerLink

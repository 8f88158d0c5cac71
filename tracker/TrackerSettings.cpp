#include "tracker/TrackerSettings.h"

#include "base/Failure.h"

#include <QSettings>

namespace kv::TrackerSettings {

namespace {

const QString group = QStringLiteral("tracker");

} // namespace

std::unique_ptr<QSettings> open()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("kvetchpad"),
                                       QStringLiteral("kvetchpad"));
}

std::optional<TrackerProfile> load(QSettings &settings)
{
    settings.beginGroup(group);
    // A missing value reads as an empty string: as a kind it matches no key and gives no profile,
    // as a priority it means the tracker's default.
    const std::optional<TrackerKind> kind = trackerKindForKey(settings.value(QStringLiteral("kind")).toString());
    const QString address = settings.value(QStringLiteral("address")).toString();
    const bool sendNewLists = settings.value(QStringLiteral("sendNewLists"), false).toBool();
    std::array<QString, severityCount> priorities{};
    for (const SeverityInfo &row : severityTable)
        priorities[size_t(row.severity)] =
            settings.value(QStringLiteral("priority/") + QLatin1String(row.key)).toString();
    // Closed before any return, so the caller's QSettings is never left inside the group.
    settings.endGroup();
    if (!kind || address.isEmpty())
        return std::nullopt;
    try {
        // fromAddress() fills only kind, server and project; the rest is set afterwards.
        TrackerProfile profile = TrackerProfile::fromAddress(*kind, address);
        profile.sendNewLists = sendNewLists;
        profile.priorities = priorities;
        return profile;
    } catch (const Failure &) {
        return std::nullopt;
    }
}

void save(QSettings &settings, const TrackerProfile &profile)
{
    settings.beginGroup(group);
    settings.setValue(QStringLiteral("kind"), trackerKindKey(profile.kind));
    settings.setValue(QStringLiteral("address"), profile.address());
    settings.setValue(QStringLiteral("sendNewLists"), profile.sendNewLists);
    // Empty priorities are written too, replacing a value saved earlier.
    for (const SeverityInfo &row : severityTable)
        settings.setValue(QStringLiteral("priority/") + QLatin1String(row.key), profile.priorityFor(row.severity));
    settings.endGroup();
    // Writes now, so that status() below reports this save's failure.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw Failure(QStringLiteral("Не удалось сохранить настройки трекера в «%1».").arg(settings.fileName()));
}

} // namespace kv::TrackerSettings

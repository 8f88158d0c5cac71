#include "tracker/TrackerKinds.h"

namespace kv {

namespace {

constexpr bool rowsInEnumOrder()
{
    for (size_t i = 0; i < trackerKindTable.size(); ++i) {
        if (trackerKindTable[i].kind != TrackerKind(i))
            return false;
    }
    return true;
}

// A kind added to the enum stops the build here (-Werror=switch) until it is made the last one,
// and then at the assertion below until the table has its row.
constexpr bool isLastKind(TrackerKind kind)
{
    switch (kind) {
    case TrackerKind::Redmine:
    case TrackerKind::GitLab:
        return false;
    case TrackerKind::Jira:
        return true;
    }
    return false;
}

static_assert(rowsInEnumOrder(), "trackerKindTable lists the kinds in the enum's order");
static_assert(isLastKind(trackerKindTable.back().kind), "every TrackerKind has its row in trackerKindTable");

} // namespace

const TrackerKindInfo &trackerKindInfo(TrackerKind kind)
{
    return trackerKindTable[size_t(kind)];
}

QString trackerKindKey(TrackerKind kind)
{
    return QString::fromLatin1(trackerKindInfo(kind).key);
}

std::optional<TrackerKind> trackerKindForKey(QStringView key)
{
    for (const TrackerKindInfo &row : trackerKindTable) {
        if (key == QLatin1String(row.key))
            return row.kind;
    }
    return std::nullopt;
}

QString trackerKindKeys(QStringView lastJoin)
{
    QString out;
    for (size_t i = 0; i < trackerKindTable.size(); ++i) {
        if (i > 0)
            out += i + 1 == trackerKindTable.size() ? lastJoin : u", ";
        out += QLatin1String(trackerKindTable[i].key);
    }
    return out;
}

} // namespace kv

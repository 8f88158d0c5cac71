#include "replay/ReplaySources.h"

#include "base/Failure.h"
#include "replay/ScreenCastSource.h"
#include "replay/SoundSource.h"
#include "replay/Win32FrameSource.h"

namespace kv::ReplaySources {

namespace {

// The game's own sound needs WASAPI's loopback of one process, which Windows has only since
// 10 version 2004 and which wine does not have: until it is built, the clip is silent and the
// replay line says why.
class UnheardSound final : public SoundSource {
public:
    SoundChunk next(std::chrono::milliseconds) override
    {
        throw Failure(QStringLiteral("в Windows пока нет"));
    }
    void interrupt() override {}
    QString heard() const override { return {}; }
};

} // namespace

std::unique_ptr<WindowFrameSource> window()
{
    return std::make_unique<Win32FrameSource>();
}

std::unique_ptr<ScreenCastSource> screenCast()
{
    throw Failure(QStringLiteral("Повтор не записывается: в Windows нет портала рабочего стола."));
}

std::unique_ptr<SoundSource> sound()
{
    return std::make_unique<UnheardSound>();
}

} // namespace kv::ReplaySources

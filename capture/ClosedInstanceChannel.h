#pragma once

#include "capture/InstanceChannel.h"

namespace kv {

// Where no other run of the program can reach this one: the channel never opens, so nothing is
// ever requested and there is nothing to finish.
class ClosedInstanceChannel : public InstanceChannel {
    Q_OBJECT
public:
    using InstanceChannel::InstanceChannel;

    bool open() override { return false; }
    void close() override {}
    void finish(const QString &) override {}
    void finishClip(const QString &) override {}
};

} // namespace kv

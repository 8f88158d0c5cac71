#pragma once

#include <QString>

#include <chrono>
#include <vector>

namespace kv {

// A stretch of the game's sound as the source heard it: interleaved samples of `channels`
// channels at `sampleRate`, the first of them heard at `heard` (the steady clock the pictures'
// times come from, so that picture and sound stay in step).
struct SoundChunk {
    std::vector<float> samples;
    int channels = 2;
    int sampleRate = 48'000;
    std::chrono::steady_clock::time_point heard;

    bool isEmpty() const { return samples.empty(); }
    long frames() const { return channels > 0 ? long(samples.size()) / channels : 0; }
};

// Where the rolling clip's sound comes from: the game's stream, or all that the desktop plays.
// Read on the recorder's sound thread only. Every chunk has the channels and rate of the first.
class SoundSource {
public:
    virtual ~SoundSource() = default;

    // Waits until sound has come or `timeout` passes; an empty chunk then, or after interrupt().
    // Throws Failure with a message for the window when the source is broken for good.
    virtual SoundChunk next(std::chrono::milliseconds timeout) = 0;
    // Makes a waiting next() return at once; callable from any thread.
    virtual void interrupt() = 0;
    // The game's process, when the recorded window changes; a source that hears all that plays
    // ignores it. Callable from any thread.
    virtual void follow(long process) { (void)process; }
    // What is heard, for the replay line ("звук игры"); read after each next().
    virtual QString heard() const = 0;
};

} // namespace kv

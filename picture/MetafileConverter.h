#pragma once

#include <QByteArray>
#include <optional>

namespace kv {

// Turns Windows metafiles into SVG documents that Qt Svg draws.
namespace MetafileConverter {

enum class Kind { Enhanced, Windows };

// Enhanced when the first record is a header with the " EMF" signature; Windows otherwise.
Kind kindOf(const QByteArray &data);

// The SVG document, or nothing when the converter refuses the file.
std::optional<QByteArray> enhancedToSvg(const QByteArray &data);
std::optional<QByteArray> windowsToSvg(const QByteArray &data);

} // namespace MetafileConverter

} // namespace kv

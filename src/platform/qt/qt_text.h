#pragma once
// Text conversions between the system's GBK and Qt.

#include <QString>

#include <string>

#include "platform/codepage.h"

namespace platform::window {

// The window layer's texts: GBK with the form for characters GBK lacks.
inline QString toQt(const std::string& text) { return QString::fromStdString(windowTextToUtf8(text)); }
inline std::string fromQt(const QString& text) { return windowTextFromUtf8(text.toStdString()); }

}  // namespace platform::window

#pragma once
// Text conversions between the system's GB18030 and Qt.

#include <QString>

#include <string>

#include "platform/codepage.h"

namespace platform::window {

inline QString toQt(const std::string& text) { return QString::fromStdString(gbkToUtf8(text)); }
inline std::string fromQt(const QString& text) { return utf8ToGbk(text.toStdString()); }

}  // namespace platform::window

// Lossless hand-over of wide texts between the system (std::u16string) and Qt
// (QString): both hold UTF-16 code units, so lone surrogates that stand for
// bytes of non-UTF-8 names pass through unchanged.
#pragma once

#include <QString>
#include <string>
#include <string_view>

inline QString QORToQString(std::u16string_view text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

inline std::u16string QORFromQString(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.constData()),
                        static_cast<std::size_t>(text.size()));
}

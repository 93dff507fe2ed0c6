// Lossless conversion between the system's wide texts (UTF-16) and the host's
// byte names. A byte that is not part of valid UTF-8 becomes the lone surrogate
// U+DC00 + byte (U+DC80..U+DCFF), and such a surrogate turns back into that byte,
// so every name found on disk survives a round trip.
#pragma once

#include <string>
#include <string_view>

std::string QORToNativeName(std::u16string_view wide);
std::u16string QORFromNativeName(std::string_view native);
// The same into a buffer the caller keeps, which saves an allocation per name.
void QORToNativeName(std::u16string_view wide, std::string* native);
void QORFromNativeName(std::string_view native, std::u16string* wide);

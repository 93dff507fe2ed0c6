// The text of the unexpected-error handler, in the window and on the command
// line alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// "Internal error at - " and the name of the object whose handler failed (a
// control's name, which may be empty), or "Internal error" without one; then
// a line break and the error's message.
std::u16string QORInternalErrorText(std::optional<std::u16string_view> objectName,
                                    std::u16string_view message);

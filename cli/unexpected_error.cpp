/*
 * Turns an exception that escaped the run into the internal-error text on standard error, then
 * ends the process at once with the stopped exit code.
 */
#include "cli/unexpected_error.h"

#include <cstdlib>
#include <string>

#include "cli/exit_codes.h"
#include "control/internal_error.h"
#include "platform/console.h"
#include "platform/name_conversion.h"

namespace {

std::u16string MessageOf(const std::exception_ptr& error) {
  try {
    // Rethrown only to read what(); an exception of any other type gives an empty message.
    std::rethrow_exception(error);
  } catch (const std::exception& caught) {
    return QORFromNativeName(caught.what());
  } catch (...) {
    return {};
  }
}

}  // namespace

void QOREndOnUnexpectedError(std::exception_ptr error) {
  const std::u16string text = QORInternalErrorText(std::nullopt, MessageOf(error));
  QORConsole::StandardError().Write(QORToNativeName(text) + "\n");
  // std::_Exit runs no destructors or exit handlers.
  std::_Exit(kQORExitStopped);
}

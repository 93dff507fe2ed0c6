/*
 * Holds one process-wide hook that every test point calls while a non-empty hook is installed.
 */
#include "engine/test_hooks.h"

#include <utility>

namespace {

QORTestHook& Hook() {
  static QORTestHook hook;
  return hook;
}

}  // namespace

void QORSetTestHook(QORTestHook hook) { Hook() = std::move(hook); }

void QORTestPoint(QORTestStep step, std::u16string_view relativeName) {
  // An empty hook, as left by removal, makes each test point do nothing.
  if (Hook()) Hook()(step, relativeName);
}

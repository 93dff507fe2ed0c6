// The text of the unexpected-error handler.
#include "control/internal_error.h"

#include <gtest/gtest.h>

namespace {

// The object name follows "at - " even when it is empty; only std::nullopt drops that part. In
// every case here the message follows a line break, even when the message is empty.
TEST(InternalErrorText, NamesTheObjectWhoseHandlerFailed) {
  EXPECT_EQ(QORInternalErrorText(u"ButtonCompare", u"disk on fire"),
            u"Internal error at - ButtonCompare\ndisk on fire");
  EXPECT_EQ(QORInternalErrorText(u"", u"m"), u"Internal error at - \nm");
  EXPECT_EQ(QORInternalErrorText(u"ButtonCompare", u""), u"Internal error at - ButtonCompare\n");
  EXPECT_EQ(QORInternalErrorText(std::nullopt, u"m"), u"Internal error\nm");
}

}  // namespace

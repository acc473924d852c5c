// The exception family as the error report reads it: the chain of inner exceptions and the UTF-8
// text that std::exception users get.
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "platform/exceptions.h"

namespace {

// Addresses are compared rather than texts, so a copied link with the same message would fail
// here. The middle link is an EConvertError, which makes the walk cross from one kind to another.
TEST(Exception, BaseExceptionIsTheEndOfTheChain) {
    const auto inner = std::make_shared<const platform::Exception>(u"inner");
    const auto middle = std::make_shared<const platform::EConvertError>(u"middle", inner);
    const platform::Exception outer(u"outer", middle);

    EXPECT_EQ(outer.InnerException(), middle.get());
    EXPECT_EQ(middle->InnerException(), inner.get());
    EXPECT_EQ(&outer.GetBaseException(), inner.get());
    EXPECT_EQ(&middle->GetBaseException(), inner.get());
    // An exception without an inner one is its own base, although its InnerException() is null.
    EXPECT_EQ(&inner->GetBaseException(), inner.get());
    EXPECT_EQ(inner->InnerException(), nullptr);
}

TEST(Exception, WhatIsTheMessageInUtf8) {
    const struct {
        std::u16string message;
        std::string utf8;
    } cases[] = {
        {u"", ""},
        {u"''6x'' is not a valid integer value", "''6x'' is not a valid integer value"},
        {u"\u00e9\u20ac", "\xc3\xa9\xe2\x82\xac"},
        {u"\U0001F600", "\xf0\x9f\x98\x80"},
        {u"\u007f\u0080\u07ff\u0800\uffff", "\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf"},
        // Halves of a pair on their own cannot be written in UTF-8.
        {u"a\xd83d", "a\xef\xbf\xbd"},
        {u"\xde00\xd83d", "\xef\xbf\xbd\xef\xbf\xbd"},
        {u"\xd83d\xd83d\xde00", "\xef\xbf\xbd\xf0\x9f\x98\x80"},
    };
    // Each row goes through both what() and ToUtf8. The 7f to ffff row sits on the edges between
    // one, two and three bytes. In d83d d83d de00 the first unit has no partner and becomes ef bf
    // bd, while the other two join into one four-byte character.
    for (const auto& c : cases) {
        const platform::EConvertError error(c.message);
        EXPECT_EQ(error.Message(), c.message);
        EXPECT_EQ(std::string(error.what()), c.utf8);
        EXPECT_EQ(platform::ToUtf8(c.message), c.utf8);
    }
}

TEST(Exception, EveryKindIsCaughtAsException) {
    // The parameter is generic because throw copies the static type: taken as const Exception&, an
    // EAbort would be sliced and miss its own handler.
    const auto throw_and_catch = [](const auto& thrown) -> std::string {
        try {
            throw thrown;
        } catch (const platform::EAbort&) {
            // Handlers are tried in order, so this one stands first; in the next, the EAbort would
            // return "quiet".
            return "EAbort";
        } catch (const platform::Exception& e) {
            return platform::ToUtf8(e.Message());
        }
    };
    EXPECT_EQ(throw_and_catch(platform::EConvertError(u"convert")), "convert");
    EXPECT_EQ(throw_and_catch(platform::Exception(u"plain")), "plain");
    EXPECT_EQ(throw_and_catch(platform::EAbort(u"quiet")), "EAbort");

    try {
        throw platform::EConvertError(u"x");
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "x");
    }
}

}  // namespace

// How both programs split one argument into a long option's name and value.
#include "platform/common/long_option.h"

#include <gtest/gtest.h>

namespace {

TEST(LongOptionSplit, NameAndValueAtTheFirstEquals) {
    const struct {
        const char* arg;
        const char* name;
        const char* value;
        bool hasValue;
    } cases[] = {
        {"--trace=wire.log", "--trace", "wire.log", true},
        {"--trace=", "--trace", "", true},  // given, and empty: the program says what it needs
        {"--trace", "--trace", "", false},
        {"--device=rfc2217://hall:2001?a=b", "--device", "rfc2217://hall:2001?a=b", true},
        {"--=x", "--", "x", true},
        {"--", "--", "", false},
        {"-h", "-h", "", false},
        {"-x=y", "-x=y", "", false},  // only a long option takes a value after "="
        {"HELLO.TXT", "HELLO.TXT", "", false},
        {"", "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        const qb::longopt::Argument a = qb::longopt::Split(c.arg);
        EXPECT_EQ(a.name, c.name);
        EXPECT_EQ(a.value, c.value);
        EXPECT_EQ(a.hasValue, c.hasValue);
    }
}

}  // namespace

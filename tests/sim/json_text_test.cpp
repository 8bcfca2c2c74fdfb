// JSON texts of the simulated PC: a number too large for a double is named by its field.
#include <gtest/gtest.h>

#include "sim/core/json_text.h"

namespace {

TEST(JsonText, NumberOutOfRangeNamesTheField) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"1e999", "(top level): number out of range"},
        {"[1e999]", "[0]: number out of range"},
        {R"({"a": {"b": [1, {"c": 2}, -3E2112]}})", "a.b[2]: number out of range"},
        {"{\"x\\ny\": 3E2112}", "x\\x0ay: number out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            sim::ParseJsonText(c.text);
            ADD_FAILURE() << "no error";
        } catch (const sim::JsonNumberError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
    EXPECT_EQ(sim::ParseJsonText(R"({"a": [1e300]})")["a"][0].get<double>(), 1e300);
    EXPECT_THROW(sim::ParseJsonText("{\"a\": }"), nlohmann::json::parse_error);
}

} // namespace

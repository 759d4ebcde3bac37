// Parameter codes, values and ports as the user writes them.
#include <gtest/gtest.h>

#include "tellan/paramnames.h"
#include "tellan/session.h"

namespace tellan::cli {
namespace {

// Checks the parsers that turn what a user types into a parameter code, a 16-bit value or a port,
// and the way back from a code to its name. Three of the tests run a table of texts through one
// parser, where -1 as the expected number marks a text that must be refused. The tests share no
// state.
TEST(ParamNames, CodesByNumberAndName)
{
    const struct
    {
        const char* text;
        // A dotted name is the number before the dot times 64 plus the number of the part after
        // it: o2 is 13 and gain-exp is 12, so 13 * 64 + 12 = 844. The first part ends at 31, so
        // 32.zero is refused.
        int code;   // -1: rejected
    } cases[] = {
        {"2049", 2049},         {"0x801", 2049},        {"0X801", 2049},      {"timer-rate", 2049},
        {"Timer-Rate", 2049},   {"o2.gain-exp", 844},   {"13.gain-exp", 844}, {"turbine.zero", 30 * 64 + 13},
        {"0.average", 9},       {"31.air", 31 * 64 + 18}, {"connector-version", 2129}, {"pntx9-gain-ins", 2139},
        {"0", 0},               {"8191", 8191},
        {"8192", -1},           {"0x2000", -1},         {"-1", -1},           {"timer_rate", -1},
        {"", -1},               {"32.zero", -1},        {"o2.gain", -1},      {"nosuch.zero", -1},
        {"12abc", -1},          {"0x", -1},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto code = parseParamCode(c.text, &error);
        if (c.code < 0) {
            EXPECT_FALSE(code) << c.text;
            EXPECT_FALSE(error.empty()) << c.text;
        } else {
            // Stops before an empty optional is dereferenced. Code 0 passes, since this tests
            // presence and not the number.
            ASSERT_TRUE(code) << c.text << ": " << error;
            EXPECT_EQ(*code, c.code) << c.text;
        }
    }
}

TEST(ParamNames, CanonicalNamesReadBack)
{
    for (const NamedCode& n : directParameters()) {
        EXPECT_EQ(paramName(n.code), n.name);
        EXPECT_EQ(parseParamCode(paramName(n.code)), n.code);
    }
    EXPECT_EQ(paramName(844), "o2.gain-exp");
    EXPECT_EQ(paramName(7 * 64 + 13), "7.zero");
    EXPECT_EQ(paramName(7 * 64 + 1), std::to_string(7 * 64 + 1));   // no sub-parameter name
    EXPECT_EQ(paramName(4000), "4000");
}

TEST(ParamNames, Values)
{
    const struct
    {
        const char* text;
        int value;
    } cases[] = {
        {"0", 0}, {"65535", 65535}, {"0xFFEC", 0xFFEC}, {"-20", 0xFFEC}, {"-32768", 0x8000},
        {"65536", -1}, {"-32769", -1}, {"abc", -1}, {"", -1}, {"1.5", -1}, {" 5", -1},
    };
    for (const auto& c : cases) {
        const auto v = parseParamValue(c.text);
        // A negative text becomes its two's complement: -20 is 65536 - 20 = 65516 = 0xFFEC.
        // Expected values are never negative, which leaves -1 free to mark a refusal.
        if (c.value < 0) EXPECT_FALSE(v) << c.text;
        else EXPECT_EQ(v, std::optional<std::uint16_t>(std::uint16_t(c.value))) << c.text;
    }
}

TEST(Ports, AllThreeForms)
{
    const struct
    {
        const char* text;
        int number;          // 0: a path; -1: rejected
        const char* name;
    } cases[] = {
        {"1", 1, "COM1"},   {"4", 4, "COM4"},     {"70", 70, "USB"},  {"COM3", 3, "COM3"},
        {"com2", 2, "COM2"}, {"usb", 70, "USB"},  {"/dev/ttyUSB0", 0, "/dev/ttyUSB0"},
        {"./port", 0, ""},
        {"0", -1, ""},      {"-3", -1, ""},       {"COM", -1, ""},    {"COM70", -1, ""},
        {"ttyUSB0", -1, ""}, {"", -1, ""},        {"COM3x", -1, ""},   {"5", -1, ""},
        {"9", -1, ""},      {"COM9", -1, ""},     {"COM0", -1, ""},   {"03", -1, ""},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto p = parsePortSpec(c.text, &error);
        if (c.number < 0) {
            EXPECT_FALSE(p) << c.text;
            EXPECT_FALSE(error.empty());
            continue;
        }
        ASSERT_TRUE(p) << c.text << ": " << error;
        EXPECT_EQ(p->number, c.number) << c.text;
        // The absolute form of ./port depends on the current directory, so its name is not
        // compared; the leading slash is checked below.
        if (*c.name) {
            EXPECT_EQ(p->name(), c.name) << c.text;
        }
        if (p->isPath()) {
            EXPECT_EQ(p->path.front(), '/') << "a relative path is made absolute: " << p->path;
        }
    }
}

} // namespace
} // namespace tellan::cli
